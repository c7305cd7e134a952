/*
 * Tests the config table's reads and the payload format. getInt reads values the way atoi does,
 * and string reads are cut to the caller's capacity. Tables written by appendPayloadTables read
 * back unchanged through PayloadReader, and the reader is left at the file record that follows
 * them. That record holds a size, then the bytes scrambled by scrambleInPlace.
 */
#include <gtest/gtest.h>

#include "payload/config_table.h"
#include "payload/payload_writer.h"

namespace runvo {
namespace {

// Leading whitespace and one sign are skipped, and digits are read up to the first non-digit. No
// digits gives 0, and a value out of range is clamped to INT_MAX or INT_MIN.
TEST(ConfigTable, IntegerValuesReadLikeAtoi) {
  const std::pair<const char*, int> cases[] = {
      {"4", 4},     {" 12", 12},     {"-3", -3}, {"7abc", 7},       {"abc", 0},
      {"", 0},      {"\t\n+5", 5},   {"- 5", 0}, {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, expected] : cases) {
    ConfigTable table;
    table.setNarrow(107, text);
    EXPECT_EQ(table.getInt(107), expected) << '"' << text << '"';
  }
  // A key that was never set reads as 0.
  EXPECT_EQ(ConfigTable().getInt(107), 0);
}

// The capacity counts one place the result does not use: capacity 2 gives one character, and 1
// gives none. Without a capacity, kTextCapacity applies to narrow and wide strings alike, and a
// key that was never set reads as empty.
TEST(ConfigTable, ValuesAreCutToTheCallersCapacity) {
  ConfigTable table;
  table.setNarrow(2001, "installer");
  table.setNarrow(101, std::string(10000, 'n'));
  table.setWide(20017, std::u16string(9000, u'w'));
  EXPECT_EQ(table.getString(2001, 2), "i");
  EXPECT_EQ(table.getString(2001, 1), "");
  EXPECT_EQ(table.getString(101).size(), kTextCapacity - 1);
  EXPECT_EQ(table.getWString(20017).size(), kTextCapacity - 1);
  EXPECT_EQ(table.getString(999), "");
}

TEST(PayloadWriter, WhatIsWrittenReadsBackWithItsRecords) {
  ConfigTable written;
  written.setNarrow(2003, "a.jar;lib\\b.jar");
  written.setNarrow(101, "Svc");
  written.setWide(20017, u"Beschreibung \u00fc");
  Bytes bytes;
  appendPayloadTables(bytes, written);
  appendFileRecord(bytes, {0x00, 0xA7, 0xFF});

  MemorySource source(bytes);
  PayloadReader reader(source);
  ConfigTable read;
  // fatalText is empty after a good read. The checks below depend on that.
  const PayloadLoad load = readPayloadTables(reader, read);
  ASSERT_FALSE(load.fatalText);
  EXPECT_EQ(read.narrow(), written.narrow());
  EXPECT_EQ(read.wide(), written.wide());
  std::int64_t size = 0;
  // The reader stopped at the file record, whose size comes first as a 64-bit value.
  ASSERT_TRUE(reader.readLong(size));
  EXPECT_EQ(size, 3);
  // The record's last three bytes differ from the ones passed in, so the content is stored
  // scrambled, not as given.
  const std::vector<std::uint8_t> content(bytes.end() - 3, bytes.end());
  EXPECT_EQ(content, (std::vector<std::uint8_t>{0xA7, 0x00, 0x58}));
}

// Every byte, however long the piece and wherever it starts (extraction
// scrambles its chunks in place, eight bytes a step): XOR with the key.
TEST(PayloadWriter, ScramblingTakesEveryByteAtAnyLengthAndOffset) {
  // Offsets 0, 1 and 3, and lengths around multiples of eight, cover pieces that end partway
  // through an eight-byte step. The two extra bytes after each piece must stay as they were.
  for (const std::size_t offset : {0, 1, 3}) {
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 64, 1000}) {
      Bytes bytes(offset + length + 2);
      // Multiplying by 37 gives neighbouring bytes different values, so a byte the scrambler
      // skipped or misplaced shows up.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
      const Bytes original = bytes;
      scrambleInPlace(std::span(bytes).subspan(offset, length));
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool inside = i >= offset && i < offset + length;
        ASSERT_EQ(bytes[i], inside ? original[i] ^ kScrambleKey : original[i])
            << "byte " << i << " of a piece of " << length << " at " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace runvo
