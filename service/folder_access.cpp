/*
 * Prepares the folders a service writes and opens them to its account. It finds the account's SID:
 * fixed for built-in and virtual accounts, otherwise looked up by name. createFolderTree creates
 * each missing folder of a path in turn. grantOnFolder reads the folder's DACL, asks
 * daclHoldsGrant, and only when that fails merges one allowed entry in with daclWithGrant and
 * writes it back. folderFailureText walks the same path prefixes as createFolderTree to explain an
 * ERROR_DIRECTORY it returned.
 */
#include "service/folder_access.h"

#include <cstdint>
#include <vector>

#include "util/win.h"

#include <aclapi.h>
#include <sddl.h>

#include "util/paths.h"
#include "util/win_text.h"

namespace runvo {

namespace {
// A leading ".\" is stripped before the lookup. The first call only learns the buffer sizes. A
// size of 0 there means failure, and the error is then the first call's, because the second call
// is skipped. The SID buffer is built of 64-bit words so that it is aligned.
std::optional<std::string> lookedUpSid(const std::string& accountName, DWORD& error) {
  const std::wstring name = toWide(accountName.rfind(".\\", 0) == 0 ? accountName.substr(2) : accountName, CP_ACP);
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use{};
  LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  std::vector<std::uint64_t> sid(sidSize / sizeof(std::uint64_t) + 1);
  std::wstring domain(domainSize + 1, L'\0');
  if (sidSize == 0 || !LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
    error = GetLastError();
    return std::nullopt;
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid.data(), &text)) {
    error = GetLastError();
    return std::nullopt;
  }
  // The string from ConvertSidToStringSidW is owned by `owned` until this returns, so the narrow
  // copy is taken while it still lives.
  const UniqueLocalMemory owned(text);
  return toNarrow(text);
}

// The name as Windows upper-cases it for a virtual account's SID.
std::u16string upperCased(const std::string& serviceName) {
  std::wstring name = fromUtf8(serviceName);
  std::wstring upper(name.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()),
                                   upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // If the mapping does not give exactly as many characters, the name is kept as given. wchar_t is
  // 16-bit on Windows, so copying into char16_t keeps each code unit.
  if (length == static_cast<int>(name.size())) name = upper;
  return std::u16string(name.begin(), name.end());
}
}  // namespace

std::optional<std::string> serviceAccountSid(const ServiceAccount& account, const std::string& serviceName,
                                             DWORD& error) {
  // Only the User and GroupManaged kinds get no known SID and reach the lookup; `error` is written
  // only when that lookup fails.
  if (auto known = knownAccountSid(account, upperCased(serviceName))) return known;
  return lookedUpSid(account.user, error);
}

UniqueLocalMemory daclWithGrant(ACL* existing, const FolderGrant& grant, DWORD& error) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(fromUtf8(grant.sid).c_str(), &sid)) {
    error = GetLastError();
    return {};
  }
  // The binary SID is freed when this returns, after SetEntriesInAclW has copied it into the new
  // list.
  const UniqueLocalMemory ownedSid(sid);
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = grant.rights;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = grant.inheritedByContents ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  ACL* merged = nullptr;
  // SetEntriesInAclW returns its error instead of setting the last error; on failure the result is
  // empty.
  error = SetEntriesInAclW(1, &entry, existing, &merged);
  return UniqueLocalMemory(error == ERROR_SUCCESS ? merged : nullptr);
}

namespace {

// Where the folders of a path begin: past the drive ("C:\") or the share
// ("\\server\share\"), which exist or not by themselves.
std::size_t firstFolderEnd(const std::wstring& path) {
  // For "\\srv\share\logs" the search skips the backslash at 5 and stops at 11, the one after
  // "share"; for "C:\logs" it stops at 2.
  return path.rfind(L"\\\\", 0) == 0 ? path.find(L'\\', path.find(L'\\', 2) + 1) : path.find(L'\\');
}

}  // namespace

std::string folderFailureText(const std::string& folder, DWORD error) {
  // Only ERROR_DIRECTORY is traced further: each prefix is tested, and the first that exists but
  // is not a folder is named.
  if (error != ERROR_DIRECTORY) return systemErrorText(error);
  const std::wstring path = toWide(folder, fileCodePage());
  for (std::size_t at = firstFolderEnd(path); at != std::wstring::npos;) {
    at = path.find_first_of(L"\\/", at + 1);
    const std::wstring part = path.substr(0, at);
    const DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return "the file " + toNarrow(part, fileCodePage()) +
             " is in the way: a folder of that name is needed; move the file, or name another folder";
    }
  }
  return systemErrorText(error);
}

DWORD createFolderTree(const std::string& folder) {
  const std::wstring path = toWide(folder, fileCodePage());
  std::size_t at = firstFolderEnd(path);
  while (at != std::wstring::npos) {
    // For "C:\a\b" the prefixes are "C:\a", then "C:\a\b" (substr to npos), and then the loop
    // ends.
    at = path.find_first_of(L"\\/", at + 1);
    const std::wstring part = path.substr(0, at);
    if (CreateDirectoryW(part.c_str(), nullptr)) continue;
    // An existing folder may also answer "access denied" where the account
    // may not create; a file where a folder belongs is neither made into one
    // nor removed.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(part.c_str());
    // When the prefix cannot be read at all, the creation error is genuine and is returned
    // unchanged.
    if (attributes == INVALID_FILE_ATTRIBUTES) return error;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  }
  return 0;
}

// An allowed entry of the account that gives at least the rights, passed on
// to the folder's contents where the grant is: held, explicit or inherited.
// (Compared entry by entry, not by merging the grant in again: Wine's merge
// adds a second entry where Windows' combines them.)
bool daclHoldsGrant(ACL* existing, const FolderGrant& grant) {
  if (!existing) return false;
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(fromUtf8(grant.sid).c_str(), &sid)) return false;
  const UniqueLocalMemory ownedSid(sid);
  constexpr BYTE kInheritedByContents = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  for (DWORD index = 0; index < existing->AceCount; ++index) {
    void* ace = nullptr;
    // An entry that cannot be read ends the search as not held, so the caller merges the grant in.
    if (!GetAce(existing, index, &ace)) return false;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // Inherit-only entries do not apply to the folder itself; the entry's SID begins at SidStart.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Header.AceFlags & INHERIT_ONLY_ACE) ||
        !EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid) || (allowed->Mask & grant.rights) != grant.rights) {
      continue;
    }
    // A grant passed on to the contents needs both object and container inheritance on the entry;
    // for any other grant, a matching entry is enough.
    if (!grant.inheritedByContents || (allowed->Header.AceFlags & kInheritedByContents) == kInheritedByContents) {
      return true;
    }
  }
  return false;
}

DWORD grantOnFolder(const std::string& folder, const FolderGrant& grant, bool& alreadyHeld) {
  const std::wstring path = toWide(folder, fileCodePage());
  ACL* existing = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &existing, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  // `existing` points into the descriptor, so the descriptor stays owned until the DACL has been
  // written. `alreadyHeld` is not touched if reading fails.
  const UniqueLocalMemory ownedDescriptor(descriptor);
  alreadyHeld = daclHoldsGrant(existing, grant);
  if (alreadyHeld) return 0;
  const UniqueLocalMemory merged = daclWithGrant(existing, grant, error);
  if (!merged) return error;
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, static_cast<ACL*>(merged.get()), nullptr);
}

}  // namespace runvo
