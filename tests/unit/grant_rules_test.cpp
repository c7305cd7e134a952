// What /install grants a service's account on the folders it writes, and the
// account's SID as Windows derives it.
#include <gtest/gtest.h>

#include "service/grant_rules.h"
#include "util/sha1.h"

namespace runvo {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so a digest compares as text
// with the published vectors.
std::string hex(const std::array<std::uint8_t, 20>& digest) {
  std::string text;
  for (std::uint8_t byte : digest) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 15];
  }
  return text;
}

TEST(GrantRules, Sha1OfTheStandardsVectors) {
  // FIPS 180 examples, the last across two blocks; 55 and 56 bytes sit on
  // either side of the padding's block boundary.
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
  };
  // A failure is labelled by the input's size, not its text, since one input is empty and another
  // is 1000 bytes long.
  for (const Case& c : cases) EXPECT_EQ(hex(sha1(c.input)), c.digest) << c.input.size() << " bytes";
}

// The three spellings give one SID, so the name's case does not affect the result, while one extra
// character gives a different SID.
TEST(GrantRules, AVirtualAccountsSidComesFromItsNameInAnyCase) {
  // As Windows documents NT SERVICE\TrustedInstaller.
  const std::string trustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  EXPECT_EQ(virtualAccountSid(u"TrustedInstaller"), trustedInstaller);
  EXPECT_EQ(virtualAccountSid(u"TRUSTEDINSTALLER"), trustedInstaller);
  EXPECT_EQ(virtualAccountSid(u"trustedinstaller"), trustedInstaller);
  EXPECT_NE(virtualAccountSid(u"TrustedInstaller2"), trustedInstaller);
}

// knownAccountSid gives fixed SIDs for the three built-in accounts and derives the virtual
// account's SID from the name passed, here TrustedInstaller. It gives none for user and
// group-managed accounts, which is where the test passes lookedUp.
TEST(GrantRules, EveryAccountButLocalSystemGetsModifyRightsInheritedByTheFolderContents) {
  struct Case {
    AccountKind kind;
    const char* user;
    std::optional<std::string> knownSid;
    std::optional<std::string> ace;  // with the SID a look-up would give a user
  };
  // Used only where knownAccountSid gives no SID.
  const std::string lookedUp = "S-1-5-21-1-2-3-1001";
  const std::string trustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const Case cases[] = {
      {AccountKind::LocalSystem, "", "S-1-5-18", std::nullopt},
      {AccountKind::LocalService, "", "S-1-5-19", "(A;OICI;0x1301bf;;;S-1-5-19)"},
      {AccountKind::NetworkService, "", "S-1-5-20", "(A;OICI;0x1301bf;;;S-1-5-20)"},
      {AccountKind::Virtual, "", trustedInstaller, "(A;OICI;0x1301bf;;;" + trustedInstaller + ")"},
      {AccountKind::User, ".\\runner", std::nullopt, "(A;OICI;0x1301bf;;;" + lookedUp + ")"},
      {AccountKind::GroupManaged, "CORP\\svc$", std::nullopt, "(A;OICI;0x1301bf;;;" + lookedUp + ")"},
  };
  for (const Case& c : cases) {
    // The kind is printed as a number to label a failing case.
    const auto kind = static_cast<int>(c.kind);
    const std::optional<std::string> sid = knownAccountSid(ServiceAccount{c.kind, c.user}, u"TrustedInstaller");
    EXPECT_EQ(sid, c.knownSid) << "kind " << kind;
    // LocalSystem gets no grant. Each other kind gets one SDDL ACE with the OICI flags and the
    // same rights mask, so only the SID differs.
    const std::optional<FolderGrant> grant = folderGrantFor(c.kind, sid.value_or(lookedUp));
    // ASSERT ends the case before *c.ace is read when presence differs.
    ASSERT_EQ(grant.has_value(), c.ace.has_value()) << "kind " << kind;
    if (grant) {
      EXPECT_EQ(aceText(*grant), *c.ace) << "kind " << kind;
    }
  }
}

// foldersToPrepare takes each file's parent folder. It compares folders ignoring case and slash
// kind, so one folder is prepared once under its first spelling, and keeps nested folders as
// separate entries in order. It passes over, each with a reason: files directly in the
// executable's folder, even with a doubled backslash; files in a drive root or a share root; and
// paths that are relative, quoted, have a non-letter drive or hold a variable.
TEST(GrantRules, TheFoldersOfTheFilesTheServiceWritesOnceEachButNeverTheExecutablesOrARoot) {
  // Files in subfolders of this folder are prepared; files directly in it are not.
  const std::string exe = "C:\\Program Files\\App";
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> prepared;
    std::vector<std::string> passedOver;
  };
  const Case cases[] = {
      {"log and output in one folder, any case and slash",
       {"C:\\Program Files\\App\\logs\\svc.log", "c:\\program files/app\\LOGS\\out.txt"},
       {"C:\\Program Files\\App\\logs"},
       {}},
      {"a folder elsewhere, and a nested one",
       {"D:\\data\\logs\\svc.log", "D:\\data\\logs\\out\\app.out"},
       {"D:\\data\\logs", "D:\\data\\logs\\out"},
       {}},
      {"the executable's own folder", {"C:\\Program Files\\App\\svc.log", "C:\\Program Files\\App\\\\x.log"}, {},
       {"C:\\Program Files\\App\\svc.log", "C:\\Program Files\\App\\\\x.log"}},
      {"roots", {"C:\\out.txt", "\\\\server\\share\\out.txt", "\\\\server\\share\\logs\\out.txt"},
       {"\\\\server\\share\\logs"}, {"C:\\out.txt", "\\\\server\\share\\out.txt"}},
      {"not a full path, or known only at run time",
       {"out.txt", "logs\\out.txt", "\"C:\\x\\out.txt\"", "1:\\x\\out.txt", "$APPDATA/out.txt"}, {},
       {"out.txt", "logs\\out.txt", "\"C:\\x\\out.txt\"", "1:\\x\\out.txt", "$APPDATA/out.txt"}},
  };
  for (const Case& c : cases) {
    const FolderChoice choice = foldersToPrepare(c.files, exe);
    // Only this case pins the reason's wording, which names a way out.
    if (std::string_view(c.label) == "the executable's own folder") {
      // The way out is named: a folder of the file's own, which /install then opens.
      EXPECT_EQ(choice.passedOver.at(0).reason,
                "it lies in the executable's own folder, which stays read-only to the account; give it a folder of "
                "its own, such as logs\\svc.log");
    }
    EXPECT_EQ(choice.prepared, c.prepared) << c.label;
    // Collects the passed-over files in order for the comparison, and checks that each has a
    // reason.
    std::vector<std::string> passedOver;
    for (const auto& p : choice.passedOver) {
      passedOver.push_back(p.file);
      EXPECT_FALSE(p.reason.empty()) << c.label;
    }
    EXPECT_EQ(passedOver, c.passedOver) << c.label;
  }
}

}  // namespace
}  // namespace runvo
