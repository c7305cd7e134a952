/*
 * Rebuilds an executable's resource section so that it carries an identity's version and icon
 * resources. imageWithIdentity checks the header's alignments. locateResourceSection accepts a
 * resource section only at the end of the image, followed at most by one base-relocation section.
 * readResourceTree flattens the three-level tree of type, id and language into Resource entries,
 * mergedResources swaps in the identity's resources, and writeResourceTree lays the tree out
 * again. The new section replaces the old bytes in place and the relocations move behind it; the
 * section header, data directories, image size and initialized-data size are then rewritten.
 * readImageIdentity reads the version resource back out.
 */
#include "pack/image/resource_section.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "pack/common/byte_fields.h"
#include "pack/image/pe_image.h"

namespace runvo::pack {

namespace {

// A directory has a 16-byte header followed by 8-byte entries, and a data entry has 16 bytes; the
// entry's high bit marks a target that is itself a directory.
constexpr std::uint32_t kDirectorySize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint16_t kUsEnglish = 0x0409;

PackError badResources(const std::string& why) { return failure("has a resource section runvo-pack cannot rebuild: " + why); }

// Resources are keyed by numbers only, so the id is the entry's low 16 bits.
struct Entry {
  std::uint16_t id = 0;
  std::uint32_t target = 0;  // offset in the section, of a directory or a data entry
};

// The entries of the directory at `offset`, all of them numbered.
Expected<std::vector<Entry>> directoryEntries(const Bytes& section, std::uint32_t offset, bool subdirectories) {
  if (std::uint64_t{offset} + kDirectorySize > section.size()) return badResources("a directory lies outside it");
  // Bytes 12 and 14 of a directory header count its named and its numbered entries.
  const std::uint32_t named = readU16(section, offset + 12);
  const std::uint32_t numbered = readU16(section, offset + 14);
  if (named != 0) return badResources("it has resources with names, not numbers");
  // The whole entry array must fit in the section before any entry is read.
  if (offset + kDirectorySize + std::uint64_t{kEntrySize} * numbered > section.size()) {
    return badResources("a directory's entries lie outside it");
  }
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < numbered; ++i) {
    const std::uint32_t at = offset + kDirectorySize + kEntrySize * i;
    const std::uint32_t target = readU32(section, at + 4);
    // `subdirectories` is true at the type and id levels and false at the language level. A leaf
    // where a directory belongs, or the other way round, is refused.
    if (((target & kSubdirectoryFlag) != 0) != subdirectories) return badResources("its tree is not three levels deep");
    entries.push_back({static_cast<std::uint16_t>(readU32(section, at)), target & ~kSubdirectoryFlag});
  }
  return entries;
}

// A data entry holds the data's RVA, size and code page, followed by 4 reserved bytes.
Expected<Resource> readLeaf(const Bytes& section, std::uint32_t sectionRva, std::uint32_t dataEntry) {
  if (std::uint64_t{dataEntry} + kDataEntrySize > section.size()) return badResources("a data entry lies outside it");
  const std::uint32_t rva = readU32(section, dataEntry);
  const std::uint32_t size = readU32(section, dataEntry + 4);
  // The RVA becomes an offset by subtracting the section's RVA: a section at 0x5000 and data at
  // 0x5120 give offset 0x120. The sum is taken in 64 bits so it cannot wrap.
  if (rva < sectionRva || std::uint64_t{rva - sectionRva} + size > section.size()) {
    return badResources("a resource's data lies outside it");
  }
  Resource resource;
  resource.codePage = readU32(section, dataEntry + 8);
  resource.data.assign(section.begin() + (rva - sectionRva), section.begin() + (rva - sectionRva + size));
  return resource;
}

std::uint32_t alignUp(std::uint32_t value, std::uint32_t alignment) {
  // alignUp(0x1234, 0x200) is 0x1400; an alignment of 0 returns the value unchanged.
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// As the format demands: powers of two, the file alignment from 512 bytes to
// 64 KiB, the section alignment no smaller.
bool plausibleAlignments(std::uint32_t fileAlignment, std::uint32_t sectionAlignment) {
  // value & (value - 1) clears the lowest set bit, which leaves zero only for a power of two.
  auto powerOfTwo = [](std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
  return powerOfTwo(fileAlignment) && powerOfTwo(sectionAlignment) && fileAlignment >= 0x200 &&
         fileAlignment <= 0x10000 && sectionAlignment >= fileAlignment;
}

void appendDirectory(Bytes& out, std::size_t entryCount) {
  appendLittleEndian(out, 0, 4);  // characteristics
  appendLittleEndian(out, 0, 4);  // time stamp: none, so that builds stay byte-identical
  appendLittleEndian(out, 0, 4);  // version
  appendLittleEndian(out, 0, 2);  // named entries
  appendLittleEndian(out, entryCount, 2);
}

// The identity's resources take the place of the stub's of the same kinds.
std::vector<Resource> mergedResources(std::vector<Resource> resources, const Identity& identity) {
  const bool newIcon = !identity.icon.empty();
  // The existing version resource is always dropped. Its icons and icon groups are dropped only
  // when the identity brings an icon, and are kept otherwise.
  std::erase_if(resources, [&](const Resource& resource) {
    return resource.type == kVersionResource ||
           (newIcon && (resource.type == kIconResource || resource.type == kIconGroupResource));
  });
  // The new version resource is always added, as id 1 in US English with code page 0.
  resources.push_back({kVersionResource, 1, kUsEnglish, 0, versionResource(identity)});
  if (newIcon) {
    // The group names icons 1 to n, the ids given to the images below. Every old icon is removed
    // by type, so no id can clash.
    resources.push_back({kIconGroupResource, 1, kUsEnglish, 0, iconGroupResource(identity.icon, 1)});
    for (std::size_t i = 0; i < identity.icon.size(); ++i) {
      resources.push_back({kIconResource, static_cast<std::uint16_t>(i + 1), kUsEnglish, 0, identity.icon[i].data});
    }
  }
  return resources;
}

bool contains(const SectionHeader& section, const DataDirectory& directory) {
  // The directory must lie within the section's virtual range, which ends at the larger of virtual
  // and raw size; the sums are 64-bit.
  return directory.address >= section.virtualAddress &&
         std::uint64_t{directory.address} + directory.size <=
             std::uint64_t{section.virtualAddress} + std::max(section.virtualSize, section.rawSize);
}

}  // namespace

Expected<std::vector<Resource>> readResourceTree(const Bytes& section, std::uint32_t sectionRva) {
  std::vector<Resource> resources;
  // A sound tree reaches every directory and data entry once, and its data
  // fits the section: a crafted one could otherwise copy the same bytes
  // without end.
  std::set<std::uint32_t> reached{0};
  std::uint64_t dataSize = 0;
  // set::insert reports false for an offset already present.
  auto reachOnce = [&](std::uint32_t offset) { return reached.insert(offset).second; };
  auto types = directoryEntries(section, 0, true);
  if (!types) return types.error();
  for (const Entry& type : *types) {
    if (!reachOnce(type.target)) return badResources("its tree reaches a directory twice");
    auto ids = directoryEntries(section, type.target, true);
    if (!ids) return ids.error();
    for (const Entry& id : *ids) {
      if (!reachOnce(id.target)) return badResources("its tree reaches a directory twice");
      auto languages = directoryEntries(section, id.target, false);
      if (!languages) return languages.error();
      for (const Entry& language : *languages) {
        if (!reachOnce(language.target)) return badResources("its tree reaches a data entry twice");
        auto resource = readLeaf(section, sectionRva, language.target);
        if (!resource) return resource.error();
        dataSize += resource->data.size();
        // All copied data together may not exceed the section's size.
        if (dataSize > section.size()) return badResources("its resources' data is larger than the section");
        // A leaf's type, id and language come from the three entries that led to it.
        resource->type = type.id;
        resource->id = id.id;
        resource->language = language.id;
        resources.push_back(std::move(*resource));
      }
    }
  }
  return resources;
}

// Directories first (types, then ids, then languages), then the data
// entries, then the data, each piece 8-byte aligned.
Bytes writeResourceTree(std::vector<Resource> resources, std::uint32_t sectionRva) {
  // The maps below iterate in the same ascending order as this sort. Because of that, the data
  // entries written in `resources` order line up with the offsets the language entries point at.
  // `tree` holds pointers into `resources`, which is not changed after this.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
  });
  std::map<std::uint16_t, std::map<std::uint16_t, std::vector<const Resource*>>> tree;
  for (const Resource& resource : resources) tree[resource.type][resource.id].push_back(&resource);

  // Counts the number of (type, id) pairs, each of which needs one language directory.
  std::size_t idDirectories = 0;
  for (const auto& [type, ids] : tree) idDirectories += ids.size();
  // The id directories start after the root's header and one entry per type; for one type, one id
  // and one language, that is at 24.
  const std::uint32_t idLevel = kDirectorySize + kEntrySize * static_cast<std::uint32_t>(tree.size());
  std::uint32_t languageLevel = idLevel;
  // The language directories start after one id directory per type: 24 + 16 + 8 = 48 in that
  // example.
  for (const auto& [type, ids] : tree) languageLevel += kDirectorySize + kEntrySize * static_cast<std::uint32_t>(ids.size());
  // The data entries start after one language directory per (type, id) and one entry per resource:
  // 48 + 16 + 8 = 72.
  const std::uint32_t dataEntries = languageLevel + kDirectorySize * static_cast<std::uint32_t>(idDirectories) +
                                    kEntrySize * static_cast<std::uint32_t>(resources.size());
  // The data starts after one 16-byte data entry per resource, 8-aligned: alignUp(88, 8) = 88.
  // Directory sizes of 16 + 8n keep every earlier offset 8-aligned without padding.
  std::uint32_t dataAt = alignUp(dataEntries + kDataEntrySize * static_cast<std::uint32_t>(resources.size()), 8);

  Bytes out;
  appendDirectory(out, tree.size());
  std::uint32_t nextId = idLevel;
  for (const auto& [type, ids] : tree) {
    appendLittleEndian(out, type, 4);
    // Each type points at its id directory, with the subdirectory bit set.
    appendLittleEndian(out, nextId | kSubdirectoryFlag, 4);
    // The next id directory follows this one, whose size is 16 + 8 per id.
    nextId += kDirectorySize + kEntrySize * static_cast<std::uint32_t>(ids.size());
  }
  std::uint32_t nextLanguage = languageLevel;
  for (const auto& [type, ids] : tree) {
    appendDirectory(out, ids.size());
    for (const auto& [id, languages] : ids) {
      appendLittleEndian(out, id, 4);
      // Each id points at its language directory, with the subdirectory bit set.
      appendLittleEndian(out, nextLanguage | kSubdirectoryFlag, 4);
      nextLanguage += kDirectorySize + kEntrySize * static_cast<std::uint32_t>(languages.size());
    }
  }
  std::uint32_t nextDataEntry = dataEntries;
  for (const auto& [type, ids] : tree) {
    for (const auto& [id, languages] : ids) {
      appendDirectory(out, languages.size());
      for (const Resource* resource : languages) {
        appendLittleEndian(out, resource->language, 4);
        // Language entries point at data entries, without the subdirectory bit.
        appendLittleEndian(out, nextDataEntry, 4);
        nextDataEntry += kDataEntrySize;
      }
    }
  }
  for (const Resource& resource : resources) {
    // Data entries hold RVAs, not offsets: the section's RVA plus the data's place in the section.
    appendLittleEndian(out, sectionRva + dataAt, 4);
    appendLittleEndian(out, resource.data.size(), 4);
    appendLittleEndian(out, resource.codePage, 4);
    appendLittleEndian(out, 0, 4);
    // Steps forward as the copy loop below pads, so that each entry names the address where its
    // data lands.
    dataAt = alignUp(dataAt + static_cast<std::uint32_t>(resource.data.size()), 8);
  }
  for (const Resource& resource : resources) {
    // Before the first resource, `out` has reached the end of the data entries, and padding it to
    // 8 brings it to the first dataAt; each later pad matches the step above.
    out.resize(alignUp(static_cast<std::uint32_t>(out.size()), 8), 0);
    out.insert(out.end(), resource.data.begin(), resource.data.end());
  }
  return out;
}

namespace {

// The section headers, with the resource section and the relocations behind it.
struct ResourcePlace {
  // Each section header, in section-table order.
  std::vector<SectionHeader> sections;
  std::size_t resources = 0;  // index in sections
  // True when exactly one section follows the resource section and it holds the base relocations.
  bool relocationsFollow = false;
};

Expected<ResourcePlace> locateResourceSection(const Bytes& image, const HeaderFields& fields) {
  const DataDirectory resourceDirectory = readDataDirectory(image, fields, kResourceDirectory);
  const DataDirectory relocations = readDataDirectory(image, fields, kBaseRelocationDirectory);
  ResourcePlace place;
  for (std::uint32_t i = 0; i < fields.sectionCount; ++i) place.sections.push_back(readSectionHeader(image, fields, i));
  const auto found = std::find_if(place.sections.begin(), place.sections.end(), [&](const SectionHeader& section) {
    // The resource section is the one that starts at the resource directory; an empty directory
    // matches no section.
    return resourceDirectory.size != 0 && section.virtualAddress == resourceDirectory.address;
  });
  if (found == place.sections.end()) return failure("has no resource section that starts with its resource directory");
  place.resources = static_cast<std::size_t>(found - place.sections.begin());
  // `resources` is a valid index, so the count of following sections cannot underflow.
  const std::size_t followers = place.sections.size() - place.resources - 1;
  // Only the last section can follow, and it counts only if it contains the relocation directory.
  place.relocationsFollow = followers == 1 && relocations.size != 0 && contains(place.sections.back(), relocations);
  if (followers > 1 || (followers == 1 && !place.relocationsFollow)) {
    return failure("has sections after its resource section other than the base relocations: "
                   "runvo-pack can only rebuild a resource section at the end of the image");
  }
  const SectionHeader& rsrc = *found;
  // The section table ends here; no section's raw data may start before it.
  const std::uint32_t headersEnd = fields.sectionTable + kSectionHeaderSize * fields.sectionCount;
  // Checks the resource section and its follower, the only sections whose bytes are moved.
  for (std::size_t i = place.resources; i < place.sections.size(); ++i) {
    const SectionHeader& section = place.sections[i];
    if (section.rawOffset < headersEnd || std::uint64_t{section.rawOffset} + section.rawSize > image.size()) {
      return badResources("its raw data lies outside the file or over the headers");
    }
  }
  if (std::uint64_t{rsrc.virtualAddress} + rsrc.rawSize > kLargestExecutable) return badResources("it lies too high");
  return place;
}

// The relocations' bytes behind the new resource section, at the next
// section-aligned address; their directory entry follows them.
void appendMovedRelocations(Bytes& rebuilt, const Bytes& image, const HeaderFields& fields, const SectionHeader& rsrc,
                            SectionHeader& relocations, std::uint32_t sectionAlignment) {
  const DataDirectory directory = readDataDirectory(image, fields, kBaseRelocationDirectory);
  // The relocations take the next section-aligned address after the resource section's new virtual
  // size.
  const std::uint32_t newAddress = alignUp(rsrc.virtualAddress + rsrc.virtualSize, sectionAlignment);
  // The directory keeps its offset within the section: a directory at 0x9010 in a section at
  // 0x9000 that moves to 0xB000 ends up at 0xB010.
  writeDataDirectory(rebuilt, fields, kBaseRelocationDirectory,
                     {directory.address - relocations.virtualAddress + newAddress, directory.size});
  // The relocations' bytes are copied unchanged; only their address and file offset change. This
  // relies on `rebuilt` ending exactly where the resource section's raw data ends.
  rebuilt.insert(rebuilt.end(), image.begin() + relocations.rawOffset,
                 image.begin() + relocations.rawOffset + relocations.rawSize);
  relocations.virtualAddress = newAddress;
  // The relocations follow the resource section's new raw data, which is file-aligned.
  relocations.rawOffset = rsrc.rawOffset + rsrc.rawSize;
  writeSectionHeader(rebuilt, relocations);
}

}  // namespace

Expected<Bytes> imageWithIdentity(const Bytes& image, const Identity& identity) {
  auto fields = locateHeaderFields(image);
  if (!fields) return fields.error();
  // Offsets 32 and 36 of the optional header hold SectionAlignment and FileAlignment.
  const std::uint32_t fileAlignment = readU32(image, fields->optionalHeader + 36);
  const std::uint32_t sectionAlignment = readU32(image, fields->optionalHeader + 32);
  if (!plausibleAlignments(fileAlignment, sectionAlignment)) {
    return failure("is not a Windows executable: implausible file or section alignment");
  }
  auto place = locateResourceSection(image, *fields);
  if (!place) return place.error();
  SectionHeader& rsrc = place->sections[place->resources];

  // locateResourceSection has checked that these bytes lie within the file.
  const Bytes oldSection(image.begin() + rsrc.rawOffset, image.begin() + rsrc.rawOffset + rsrc.rawSize);
  auto resources = readResourceTree(oldSection, rsrc.virtualAddress);
  if (!resources) return resources.error();
  const Bytes newSection = writeResourceTree(mergedResources(std::move(*resources), identity), rsrc.virtualAddress);
  // This is a reference into the headers: after the changes below it names the moved relocations
  // or the resized resource section, so the image size takes the new layout.
  const SectionHeader& last = place->sections.back();
  // The check is taken before anything changes: the current end, the whole new section and two
  // alignments of slack.
  if (std::uint64_t{last.virtualAddress} + last.virtualSize + newSection.size() + 2ull * sectionAlignment >
      kLargestExecutable) {
    return badResources("the image would grow past 2 GiB");
  }

  // Kept so that the initialized-data size below can swap the old raw size for the new one.
  const std::uint32_t oldRawSize = rsrc.rawSize;
  rsrc.virtualSize = static_cast<std::uint32_t>(newSection.size());
  // The virtual size is exact and the raw size is file-aligned: 0x1234 bytes with 0x200 alignment
  // take 0x1400 in the file.
  rsrc.rawSize = alignUp(rsrc.virtualSize, fileAlignment);
  // Everything before the resource section, headers included, is copied and patched in place
  // afterwards. Bytes behind the last section's raw data are not carried over.
  Bytes rebuilt(image.begin(), image.begin() + rsrc.rawOffset);
  rebuilt.insert(rebuilt.end(), newSection.begin(), newSection.end());
  // Pads with zeros up to the file-aligned raw size.
  rebuilt.resize(std::size_t{rsrc.rawOffset} + rsrc.rawSize, 0);
  if (place->relocationsFollow) {
    appendMovedRelocations(rebuilt, image, *fields, rsrc, place->sections.back(), sectionAlignment);
  }
  writeSectionHeader(rebuilt, rsrc);
  // The resource directory now covers the whole new section from its unchanged address.
  writeDataDirectory(rebuilt, *fields, kResourceDirectory, {rsrc.virtualAddress, rsrc.virtualSize});

  // SizeOfImage, at offset 56, is the last section's end rounded up to the section alignment.
  const std::uint32_t imageSize = alignUp(last.virtualAddress + std::max(last.virtualSize, last.rawSize), sectionAlignment);
  writeLittleEndian(rebuilt, fields->optionalHeader + 56, imageSize, 4);
  const std::uint32_t initializedData = readU32(image, fields->optionalHeader + 8);
  // SizeOfInitializedData, at offset 8, changes by the resource section's growth. The relocations
  // keep their raw size, so they add nothing; unsigned wrap-around still yields the right sum.
  writeLittleEndian(rebuilt, fields->optionalHeader + 8, initializedData - oldRawSize + rsrc.rawSize, 4);
  return rebuilt;
}

Expected<std::optional<Identity>> readImageIdentity(const Bytes& executable) {
  auto fields = locateHeaderFields(executable);
  if (!fields) return fields.error();
  const DataDirectory directory = readDataDirectory(executable, *fields, kResourceDirectory);
  // Without a resource directory there is no identity, and that is not an error.
  if (directory.size == 0) return std::optional<Identity>();
  for (std::uint32_t i = 0; i < fields->sectionCount; ++i) {
    const SectionHeader section = readSectionHeader(executable, *fields, i);
    // Only a section that starts exactly at the resource directory is read.
    if (section.virtualAddress != directory.address) continue;
    if (std::uint64_t{section.rawOffset} + section.rawSize > executable.size()) {
      return failure("has a resource section whose raw data lies outside the file");
    }
    auto resources = readResourceTree(
        Bytes(executable.begin() + section.rawOffset, executable.begin() + section.rawOffset + section.rawSize),
        section.virtualAddress);
    if (!resources) return resources.error();
    // The first version resource, whatever its id or language, gives the identity.
    for (const Resource& resource : *resources) {
      if (resource.type != kVersionResource) continue;
      auto identity = readVersionResource(resource.data);
      if (!identity) return identity.error();
      return std::optional<Identity>(std::move(*identity));
    }
    // A resource section without a version resource yields no identity.
    return std::optional<Identity>();
  }
  // A resource directory no section starts with holds nothing runvo wrote.
  return std::optional<Identity>();
}

}  // namespace runvo::pack
