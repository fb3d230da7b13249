/*
 * Holds the server's configuration in memory (users, databases, procedures, events and server
 * settings) and answers login, address and rights questions from it. Entries are found by name
 * without regard to case, and lists of authorized users or addresses may hold "*" patterns.
 * FSection guards the shared state; public methods call each other while holding it, so the same
 * thread must be able to lock it again. An edit first checks its input, then alters the entry and
 * ends in Changed, which sets the dirty flag, raises the change counter and calls WriteToFile.
 * Run-time state such as open connections and running events lives in the same records, but
 * Snapshot clears it and the comparison operators at the end ignore it.
 */
#include "server/config/configuration.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/engine/data_engine.h"
#include "library/os/process.h"

namespace vortaq {

namespace {

// Upper case in the engine's code page (Windows-1252): ASCII letters and
// the accented letters of 0xE0-0xFE but the division sign.
unsigned char UpperChar(unsigned char c) {
  // The two cases of an ASCII letter lie 32 apart: 'a' (97) becomes 'A' (65).
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xE9 becomes 0xC9. Subtracting 32 from 0xF7 would turn the division sign into the
  // multiplication sign 0xD7, and 0xFF stays as it is because its capital in Windows-1252 is 0x9F,
  // not 32 lower.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  return c;
}

// Limits a string to 255 bytes before it is stored. Shorter text comes back whole; of 300 bytes
// the first 255 remain, with no error reported.
std::string Cut(std::string_view Text) { return std::string(Text.substr(0, 255)); }

// One character replaces one, so the 255-byte limit set by Cut still holds afterwards: "data/main"
// becomes "data\main".
std::string SlashesToBackslashes(std::string_view Path) {
  std::string s = Cut(Path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The system path of a stored folder ("\" as the engine writes it).
std::filesystem::path SystemPath(const std::string& Stored) {
  // Forward slashes are understood by std::filesystem on Windows and elsewhere, while a backslash
  // would be an ordinary name character on POSIX systems.
  std::string s = Stored;
  std::replace(s.begin(), s.end(), '\\', '/');
  std::error_code ec;
  // A relative folder is resolved against the current directory of the process. If that fails, the
  // path is used unresolved instead of throwing.
  auto p = std::filesystem::absolute(s, ec);
  return ec ? std::filesystem::path(s) : p;
}

// True when the folder exists at the end, whether it was there before or is created now, with
// missing parents.
bool EnsureFolder(const std::string& Stored) {
  std::error_code ec;
  const auto p = SystemPath(Stored);
  if (std::filesystem::is_directory(p, ec)) return true;
  std::filesystem::create_directories(p, ec);
  // The folder itself is tested again, because create_directories also returns false when another
  // process has just created it. A plain file in the way ends here as false.
  return std::filesystem::is_directory(p, ec);
}

// Returns a pointer to the value inside the list, or null when the name is absent. Writing through
// it alters the configuration in place, so use it only while FSection is held and before the entry
// is erased.
template <class T>
T* Find(TConfigList<T>& List, std::string_view Name) {
  auto it = List.find(Name);
  return it == List.end() ? nullptr : &it->second;
}

template <class T>
const T* Find(const TConfigList<T>& List, std::string_view Name) {
  auto it = List.find(Name);
  return it == List.end() ? nullptr : &it->second;
}

// The rights of the first pattern, in name order, that matches the user.
std::uint32_t Authorize(const TConfigList<std::uint32_t>& Entries, std::string_view UserName) {
  // The first match decides and later entries are not consulted. In name order "*" comes before
  // letters and digits, so with entries "*" and "ANNA" the user Anna gets the rights of "*".
  for (const auto& [pattern, rights] : Entries) {
    if (ConfigPatternMatch(UserName, pattern)) return rights;
  }
  // No matching entry means no right bits at all.
  return 0;
}

// An administrator who can log in on the administration port: rights and
// at least one connection (the default administrator's password is refused
// only from other machines, so it still counts).
bool AbleAdministrator(const TConfigUser& User) { return User.Administrator && User.MaxConnections > 0; }

// Copies the keys, so the caller can go on using the result after FSection is released.
template <class T>
std::vector<std::string> Names(const TConfigList<T>& List) {
  std::vector<std::string> names;
  for (const auto& entry : List) names.push_back(entry.first);
  return names;
}

}  // namespace

// Orders names byte by byte in upper case; when one is the start of the other, the shorter comes
// first, so "Bob" precedes "BOBBY". The bytes are compared unsigned, which puts accented letters
// after the ASCII ones.
bool TConfigNameLess::operator()(std::string_view A, std::string_view B) const {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = UpperChar(static_cast<unsigned char>(A[i]));
    const unsigned char b = UpperChar(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b;
  }
  return A.size() < B.size();
}

// Two names are the same when neither sorts before the other, the same test an ordered list
// applies to its keys. "anna" and "ANNA" are therefore one name.
bool SameConfigName(std::string_view A, std::string_view B) {
  return !TConfigNameLess{}(A, B) && !TConfigNameLess{}(B, A);
}

bool ConfigPatternMatch(std::string_view Text, std::string_view Pattern) {
  // Greedy matching with one back-track point: the last "*" seen.
  std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < Text.size()) {
    // The star is tested before the literal comparison, so it acts as a wildcard even when the
    // text has a "*" at this place.
    if (p < Pattern.size() && Pattern[p] == '*') {
      // The star starts out matching nothing; starP and starT remember where to resume if that
      // proves too short.
      starP = p++;
      starT = t;
    } else if (p < Pattern.size() && UpperChar(static_cast<unsigned char>(Pattern[p])) ==
                                         UpperChar(static_cast<unsigned char>(Text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the pattern resumes just after
      // it. With "aab" and "*ab", the first "a" matches, the second fails against "b", so the star
      // takes one "a" and "ab" then matches. Earlier stars need no retry, since a later star can
      // absorb whatever they would have taken.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == '*') ++p;
  // Stars left at the end match nothing, but any other leftover means the text ended too early:
  // "ab" fits "ab*" and not "abc".
  return p == Pattern.size();
}

// --- Construction -------------------------------------------------------------------

TConfiguration::TConfiguration(TDataEngine& Engine, TServerLogSink* Log) : FEngine(Engine), FLog(Log) {
  FServer.TemporaryDirectory = OSGetTempPath();
  // Runs the crypto set-up during construction, so the digest and key data are already prepared
  // from the default password before another one is given.
  SetPassword(kDefaultConfigPassword);
}

// FData belongs to this object. It is released with free, so CryptoInit has to hand out memory
// from the malloc family.
TConfiguration::~TConfiguration() { std::free(FData); }

void TConfiguration::SetPassword(std::string_view Password) {
  std::lock_guard guard(FSection);
  // Once key data exists, a password that SameConfigName finds equal, which ignores case, leaves
  // the password, digest and key data as they are.
  if (FData != nullptr && SameConfigName(Password, FPassword)) return;
  FPassword = Cut(Password);
  FDigest = MD5DigestOfString(FPassword);
  void* data = nullptr;
  std::uint32_t size = 0;
  // The result goes into locals first, so the old buffer stays in FData until the call has
  // returned. Only then is it freed and replaced, which keeps exactly one buffer owned at a time.
  FEngine.CryptoInit(&FDigest, sizeof(FDigest), data, size);
  std::free(FData);
  FData = data;
  FDataSize = size;
}

// Adds the defaults to what is already loaded: the user, database, procedure and event lists are
// not emptied, and blocked addresses stay. Changed is not called, so this alone neither marks the
// configuration dirty nor writes the file.
void TConfiguration::SetDefault() {
  std::lock_guard guard(FSection);
  // CheckIPAddress refuses everyone when no address is authorized; "*" lets any address through
  // that is not blocked.
  FServer.AuthorizedAddresses.push_back("*");
  // A freshly built settings object supplies the numbers, so the default values are kept in one
  // place, the type itself.
  const TConfigServerSettings defaults;
  FServer.DenyLogins = defaults.DenyLogins;
  FServer.MaxConnections = defaults.MaxConnections;
  FServer.Timeout = defaults.Timeout;
  FServer.DeadSessionInterval = defaults.DeadSessionInterval;
  FServer.DeadSessionExpires = defaults.DeadSessionExpires;
  FServer.MaxDeadSessions = defaults.MaxDeadSessions;
  FServer.TemporaryDirectory = OSGetTempPath();
  TConfigUser admin;
  admin.FullName = "Server Administrator";
  admin.Password = kDefaultAdminPassword;
  admin.Description =
      "Default Administrator - For security reasons please remove after establishing existing users and "
      "administrators";
  admin.Administrator = true;
  admin.MaxConnections = 100;
  // An existing user of this name is left untouched by emplace. No stamp is recorded here, so
  // UserStamp falls back to 1 for a user without one.
  FUsers.emplace(kDefaultAdminName, admin);
}

// Makes sure the temporary folder can be used, creating it if necessary, and falls back to the
// system's temporary path if it is empty or cannot be created. The replacement is not saved.
void TConfiguration::CheckTemporaryDirectory() {
  std::lock_guard guard(FSection);
  if (FServer.TemporaryDirectory.empty() || !EnsureFolder(FServer.TemporaryDirectory)) {
    FServer.TemporaryDirectory = OSGetTempPath();
  }
}

// Sets the folder in memory only, without testing or saving it; CheckTemporaryDirectory does the
// testing.
void TConfiguration::UseTemporaryDirectory(std::string_view Folder) {
  std::lock_guard guard(FSection);
  FServer.TemporaryDirectory = Cut(Folder);
}

// Returns true when the default administrator exists and still has the default password, compared
// exactly. The result does not depend on whether a log sink is present.
bool TConfiguration::WarnAboutDefaultAdministrator() {
  std::lock_guard guard(FSection);
  const TConfigUser* admin = Find(FUsers, kDefaultAdminName);
  if (admin == nullptr || admin->Password != kDefaultAdminPassword) return false;
  Log(lcWarning, leConfiguration,
      "The administrator \"Admin\" still has its default password; change it or remove the user");
  return true;
}

bool TConfiguration::IsDirty() const {
  std::lock_guard guard(FSection);
  return FIsDirty;
}

bool TConfiguration::FileWasUnreadable() const {
  std::lock_guard guard(FSection);
  return FFileWasUnreadable;
}

void TConfiguration::Log(TLogCategory Category, TLogEventType EventType, const std::string& Text) {
  // The sink is optional; without one, events are dropped.
  if (FLog != nullptr) FLog->LogEvent(Category, EventType, Text);
}

// Common last step of an edit; call it with FSection held, as FIsDirty is written here. It returns
// true whatever WriteToFile does, so an edit's true result means that the change was made in
// memory, not that it reached the disk.
bool TConfiguration::Changed() {
  FIsDirty = true;
  FChangeCount.fetch_add(1, std::memory_order_acq_rel);
  WriteToFile();
  return true;
}

// --- Authorization ------------------------------------------------------------------

bool TConfiguration::CheckIPAddress(std::string_view RemoteIPAddress) const {
  std::lock_guard guard(FSection);
  for (const auto& allowed : FServer.AuthorizedAddresses) {
    if (!ConfigPatternMatch(RemoteIPAddress, allowed)) continue;
    for (const auto& blocked : FServer.BlockedAddresses) {
      if (ConfigPatternMatch(RemoteIPAddress, blocked)) return false;
    }
    // One authorized match is enough: the blocked list has been searched in full, and another
    // authorized pattern could not alter that outcome.
    return true;
  }
  return false;
}

// The user name is found regardless of case, but the password must match exactly. Neither
// DenyLogins nor the connection limit is considered here; CheckUserMaxConnections handles the
// latter.
bool TConfiguration::LoginUser(std::string_view UserToLogin, std::string_view PasswordToUse) const {
  std::lock_guard guard(FSection);
  const TConfigUser* u = Find(FUsers, UserToLogin);
  return u != nullptr && u->Password == PasswordToUse;
}

bool TConfiguration::CheckForAdministrator(std::string_view UserName) const {
  std::lock_guard guard(FSection);
  const TConfigUser* u = Find(FUsers, UserName);
  return u != nullptr && u->Administrator;
}

// Checks the limit and takes a connection in one step under the lock, so two simultaneous logins
// cannot both get the last place. Each true result has to be paired with a DisconnectUser call.
bool TConfiguration::CheckUserMaxConnections(std::string_view UserName) {
  std::lock_guard guard(FSection);
  TConfigUser* u = Find(FUsers, UserName);
  // With a limit of 100 and 99 open, 99 + 1 is not above 100 and the login is admitted; the next
  // one is refused. A limit of 0 refuses every connection.
  if (u == nullptr || u->CurConnections + 1 > u->MaxConnections) return false;
  ++u->CurConnections;
  return true;
}

void TConfiguration::DisconnectUser(std::string_view UserName) {
  std::lock_guard guard(FSection);
  TConfigUser* u = Find(FUsers, UserName);
  // The count stops at zero, and a user deleted while connected is simply ignored.
  if (u != nullptr && u->CurConnections > 0) --u->CurConnections;
}

std::uint32_t TConfiguration::GetDatabaseRights(std::string_view UserName, std::string_view DatabaseName) const {
  std::lock_guard guard(FSection);
  const TConfigDatabase* d = Find(FDatabases, DatabaseName);
  // An unknown database gives no rights even to an administrator, so existence is tested first.
  if (d == nullptr) return 0;
  // Administrators skip the database's own list. This call locks FSection a second time on the
  // same thread.
  if (CheckForAdministrator(UserName)) return GetAdminRights();
  return Authorize(d->AuthorizedUsers, UserName);
}

// Succeeds for an administrator or a user with the read right, and sets DataPath only then.
bool TConfiguration::CheckForDatabase(std::string_view UserName, std::string_view DatabaseName,
                                      std::string& DataPath) const {
  std::lock_guard guard(FSection);
  const TConfigDatabase* d = Find(FDatabases, DatabaseName);
  if (d == nullptr) return false;
  // drRead is a bit number, hence the shift; prExecuteRight in CheckForProcedure is used directly
  // as a mask.
  if (!CheckForAdministrator(UserName) && (Authorize(d->AuthorizedUsers, UserName) & (1u << drRead)) == 0) return false;
  // Hands out the path in the system's form, unlike GetDatabase, which returns it as stored.
  DataPath = SystemPath(d->Path).string();
  return true;
}

bool TConfiguration::CheckForProcedure(std::string_view UserName, std::string_view ProcedureName) const {
  std::lock_guard guard(FSection);
  const TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr) return false;
  return CheckForAdministrator(UserName) || (Authorize(p->AuthorizedUsers, UserName) & prExecuteRight) != 0;
}

// --- Lists --------------------------------------------------------------------------

std::vector<std::string> TConfiguration::GetUserList() const {
  std::lock_guard guard(FSection);
  return Names(FUsers);
}

// Without CheckForAdmin every database is listed and UserName plays no part. With it, a user who
// is not an administrator sees only those with the read right.
std::vector<std::string> TConfiguration::GetDatabaseList(std::string_view UserName, bool CheckForAdmin) const {
  std::lock_guard guard(FSection);
  if (!CheckForAdmin || CheckForAdministrator(UserName)) return Names(FDatabases);
  std::vector<std::string> names;
  for (const auto& [name, d] : FDatabases) {
    // The same read test as in CheckForDatabase, so the list and the access check agree.
    if (Authorize(d.AuthorizedUsers, UserName) & (1u << drRead)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> TConfiguration::GetAllDatabaseList() const {
  std::lock_guard guard(FSection);
  return Names(FDatabases);
}

bool TConfiguration::GetDatabaseUserList(std::string_view DatabaseName, std::vector<std::string>& List) const {
  std::lock_guard guard(FSection);
  const TConfigDatabase* d = Find(FDatabases, DatabaseName);
  if (d == nullptr) return false;
  // Replaces the caller's list instead of adding to it; for an unknown database the list is left
  // untouched. The names may be patterns.
  List = Names(d->AuthorizedUsers);
  return true;
}

// Filters like GetDatabaseList, with the execute right deciding what an ordinary user sees.
std::vector<std::string> TConfiguration::GetProcedureList(std::string_view UserName, bool CheckForAdmin) const {
  std::lock_guard guard(FSection);
  if (!CheckForAdmin || CheckForAdministrator(UserName)) return Names(FProcedures);
  std::vector<std::string> names;
  for (const auto& [name, p] : FProcedures) {
    if (Authorize(p.AuthorizedUsers, UserName) & prExecuteRight) names.push_back(name);
  }
  return names;
}

std::vector<std::string> TConfiguration::GetAllProcedureList() const {
  std::lock_guard guard(FSection);
  return Names(FProcedures);
}

bool TConfiguration::GetProcedureUserList(std::string_view ProcedureName, std::vector<std::string>& List) const {
  std::lock_guard guard(FSection);
  const TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr) return false;
  List = Names(p->AuthorizedUsers);
  return true;
}

std::vector<std::string> TConfiguration::GetEventList() const {
  std::lock_guard guard(FSection);
  return Names(FEvents);
}

// --- Users --------------------------------------------------------------------------

bool TConfiguration::AddUser(std::string_view UserName, std::string_view UserPassword,
                             std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnect) {
  std::lock_guard guard(FSection);
  // Names differing only in case count as duplicates, and an existing user is never overwritten.
  if (Find(FUsers, UserName) != nullptr) return false;
  TConfigUser u;
  u.Password = Cut(UserPassword);
  u.Description = Cut(UserDescription);
  u.Administrator = IsAdministrator;
  u.MaxConnections = MaxConnect;
  const std::string name = Cut(UserName);
  FUsers.emplace(name, u);
  // Stamps come from one rising counter shared by all users, so a user added again gets a value
  // that differs from the one held before.
  FUserStamps[name] = ++FLastStamp;
  return Changed();
}

bool TConfiguration::ModifyUser(std::string_view UserName, std::string_view UserPassword,
                                std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnect) {
  std::lock_guard guard(FSection);
  TConfigUser* u = Find(FUsers, UserName);
  if (u == nullptr) return false;
  // Refuses to take the rights or the last permitted connection from the only administrator able
  // to log in. It stands before the first assignment, so a refusal leaves the user unchanged.
  if ((!IsAdministrator || MaxConnect == 0) && IsLastAdministrator(UserName)) return false;
  // Only a new password renews the stamp. The comparison uses the cut form because that is what is
  // stored; a 300-byte password would otherwise look changed each time. It must come before the
  // assignment below.
  if (u->Password != Cut(UserPassword)) FUserStamps[std::string(UserName)] = ++FLastStamp;
  u->Password = Cut(UserPassword);
  u->Description = Cut(UserDescription);
  u->Administrator = IsAdministrator;
  u->MaxConnections = MaxConnect;
  return Changed();
}

// Needs no last-administrator check, since a password does not affect whether a user counts as an
// able administrator.
bool TConfiguration::ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) {
  std::lock_guard guard(FSection);
  TConfigUser* u = Find(FUsers, UserName);
  if (u == nullptr) return false;
  if (u->Password != Cut(UserPassword)) FUserStamps[std::string(UserName)] = ++FLastStamp;
  u->Password = Cut(UserPassword);
  return Changed();
}

bool TConfiguration::DeleteUser(std::string_view UserName) {
  std::lock_guard guard(FSection);
  auto it = FUsers.find(UserName);
  // Refusing to remove the only able administrator keeps the server manageable.
  if (it == FUsers.end() || IsLastAdministrator(UserName)) return false;
  FUsers.erase(it);
  // Not forgotten: a user added again under the name must not match.
  FUserStamps[std::string(UserName)] = ++FLastStamp;
  return Changed();
}

bool TConfiguration::IsLastAdministrator(std::string_view UserName) const {
  std::lock_guard guard(FSection);
  const TConfigUser* u = Find(FUsers, UserName);
  // Someone who is not an able administrator is never the last one, even if there is none at all,
  // so such a user can still be edited or deleted.
  if (u == nullptr || !AbleAdministrator(*u)) return false;
  for (const auto& [name, other] : FUsers) {
    // Any other able administrator settles the question; the user's own entry is skipped by name.
    if (AbleAdministrator(other) && !SameConfigName(name, UserName)) return false;
  }
  return true;
}

bool TConfiguration::HasAdministrator() const {
  std::lock_guard guard(FSection);
  for (const auto& [name, user] : FUsers) {
    if (AbleAdministrator(user)) return true;
  }
  return false;
}

// Lets a caller detect that a user changed between two moments by comparing stamps. If a user with
// stamp 5 is deleted and added again with no other changes, the stamp becomes 6 and then 7, and
// during the gap this returns 0. A user with no recorded stamp gives 1.
std::uint64_t TConfiguration::UserStamp(std::string_view UserName) const {
  std::lock_guard guard(FSection);
  if (Find(FUsers, UserName) == nullptr) return 0;
  const std::uint64_t* stamp = Find(FUserStamps, UserName);
  return stamp != nullptr ? *stamp : 1;
}

bool TConfiguration::GetUser(std::string_view UserName, TConfigUser& User) const {
  std::lock_guard guard(FSection);
  const TConfigUser* u = Find(FUsers, UserName);
  if (u == nullptr) return false;
  User = *u;
  return true;
}

// --- Databases ----------------------------------------------------------------------

bool TConfiguration::SetDatabase(TConfigDatabase& Database, std::string_view Description,
                                 std::string_view DataPath, bool& DirectoryError) {
  // Shared by AddDatabase and ModifyDatabase, which hold FSection. The record is filled in only
  // after the folder is known to exist, so a failure leaves it as it was.
  const std::string path = SlashesToBackslashes(DataPath);
  // An empty path is accepted without touching the disk. Any other folder is created if missing,
  // and DirectoryError reports when that fails.
  if (!path.empty() && !EnsureFolder(path)) {
    DirectoryError = true;
    return false;
  }
  Database.Description = Cut(Description);
  Database.Path = path;
  return true;
}

bool TConfiguration::AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                 std::string_view DataPath, bool& DirectoryError) {
  std::lock_guard guard(FSection);
  // Cleared first, so that a false result with DirectoryError still false points to the name:
  // already taken here, unknown in ModifyDatabase.
  DirectoryError = false;
  if (Find(FDatabases, DatabaseName) != nullptr) return false;
  TConfigDatabase d;
  if (!SetDatabase(d, DatabaseDescription, DataPath, DirectoryError)) return false;
  FDatabases.emplace(Cut(DatabaseName), d);
  return Changed();
}

bool TConfiguration::ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                    std::string_view DataPath, bool& DirectoryError) {
  std::lock_guard guard(FSection);
  DirectoryError = false;
  TConfigDatabase* d = Find(FDatabases, DatabaseName);
  if (d == nullptr) return false;
  // Working on a copy carries the authorized users over, as SetDatabase replaces only the
  // description and path.
  TConfigDatabase changed = *d;
  if (!SetDatabase(changed, DatabaseDescription, DataPath, DirectoryError)) return false;
  *d = changed;
  return Changed();
}

bool TConfiguration::DeleteDatabase(std::string_view DatabaseName) {
  std::lock_guard guard(FSection);
  auto it = FDatabases.find(DatabaseName);
  if (it == FDatabases.end()) return false;
  // Only the configuration entry goes; the folder and its files stay on disk.
  FDatabases.erase(it);
  return Changed();
}

bool TConfiguration::GetDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                                 std::string& DataPath) const {
  std::lock_guard guard(FSection);
  const TConfigDatabase* d = Find(FDatabases, DatabaseName);
  if (d == nullptr) return false;
  DatabaseDescription = d->Description;
  DataPath = d->Path;
  return true;
}

bool TConfiguration::AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                     std::uint32_t Rights) {
  std::lock_guard guard(FSection);
  TConfigDatabase* d = Find(FDatabases, DatabaseName);
  // Looks for an entry with this very text, ignoring case, and does not apply patterns: "ann*" can
  // be added beside "anna".
  if (d == nullptr || Find(d->AuthorizedUsers, AuthorizedUser) != nullptr) return false;
  d->AuthorizedUsers.emplace(Cut(AuthorizedUser), Rights);
  return Changed();
}

bool TConfiguration::ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                        std::uint32_t Rights) {
  std::lock_guard guard(FSection);
  TConfigDatabase* d = Find(FDatabases, DatabaseName);
  // An unknown database and an unknown entry both end as a null pointer, so one test covers the
  // two.
  std::uint32_t* r = d == nullptr ? nullptr : Find(d->AuthorizedUsers, AuthorizedUser);
  if (r == nullptr) return false;
  *r = Rights;
  return Changed();
}

bool TConfiguration::DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
  std::lock_guard guard(FSection);
  TConfigDatabase* d = Find(FDatabases, DatabaseName);
  if (d == nullptr) return false;
  auto it = d->AuthorizedUsers.find(AuthorizedUser);
  if (it == d->AuthorizedUsers.end()) return false;
  d->AuthorizedUsers.erase(it);
  return Changed();
}

// Returns the rights written in this one entry. What a user may really do, with patterns and
// administrator status applied, comes from GetDatabaseRights.
bool TConfiguration::GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                     std::uint32_t& Rights) const {
  std::lock_guard guard(FSection);
  const TConfigDatabase* d = Find(FDatabases, DatabaseName);
  const std::uint32_t* r = d == nullptr ? nullptr : Find(d->AuthorizedUsers, AuthorizedUser);
  if (r == nullptr) return false;
  Rights = *r;
  return true;
}

// --- Procedures ---------------------------------------------------------------------

bool TConfiguration::AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  std::lock_guard guard(FSection);
  if (Find(FProcedures, ProcedureName) != nullptr) return false;
  TConfigProcedure p;
  p.Description = Cut(ProcedureDescription);
  // A new procedure starts with no authorized users, so CheckForProcedure admits only
  // administrators until AddProcedureUser is called.
  FProcedures.emplace(Cut(ProcedureName), p);
  return Changed();
}

bool TConfiguration::ModifyProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  std::lock_guard guard(FSection);
  TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr) return false;
  // The entry is edited in place, which keeps its authorized users.
  p->Description = Cut(ProcedureDescription);
  return Changed();
}

bool TConfiguration::DeleteProcedure(std::string_view ProcedureName) {
  std::lock_guard guard(FSection);
  auto it = FProcedures.find(ProcedureName);
  if (it == FProcedures.end()) return false;
  FProcedures.erase(it);
  return Changed();
}

bool TConfiguration::GetProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) const {
  std::lock_guard guard(FSection);
  const TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr) return false;
  ProcedureDescription = p->Description;
  return true;
}

bool TConfiguration::AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                      std::uint32_t Rights) {
  std::lock_guard guard(FSection);
  TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr || Find(p->AuthorizedUsers, AuthorizedUser) != nullptr) return false;
  // As with databases, the name may be a pattern that Authorize later matches against users.
  p->AuthorizedUsers.emplace(Cut(AuthorizedUser), Rights);
  return Changed();
}

bool TConfiguration::ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                         std::uint32_t Rights) {
  std::lock_guard guard(FSection);
  TConfigProcedure* p = Find(FProcedures, ProcedureName);
  std::uint32_t* r = p == nullptr ? nullptr : Find(p->AuthorizedUsers, AuthorizedUser);
  if (r == nullptr) return false;
  *r = Rights;
  return Changed();
}

bool TConfiguration::DeleteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
  std::lock_guard guard(FSection);
  TConfigProcedure* p = Find(FProcedures, ProcedureName);
  if (p == nullptr) return false;
  auto it = p->AuthorizedUsers.find(AuthorizedUser);
  if (it == p->AuthorizedUsers.end()) return false;
  p->AuthorizedUsers.erase(it);
  return Changed();
}

bool TConfiguration::GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                      std::uint32_t& Rights) const {
  std::lock_guard guard(FSection);
  const TConfigProcedure* p = Find(FProcedures, ProcedureName);
  const std::uint32_t* r = p == nullptr ? nullptr : Find(p->AuthorizedUsers, AuthorizedUser);
  if (r == nullptr) return false;
  Rights = *r;
  return true;
}

// --- Events -------------------------------------------------------------------------

bool TConfiguration::AddEvent(std::string_view EventName, const TConfigEvent& Event) {
  std::lock_guard guard(FSection);
  if (Find(FEvents, EventName) != nullptr) return false;
  // The caller's event is copied and its run state reset, so an event copied from another one does
  // not inherit a last run or appear to be running.
  TConfigEvent e = Event;
  e.Description = Cut(e.Description);
  e.LastRun = 0;
  e.InProgress = false;
  e.StartRun = 0;
  FEvents.emplace(Cut(EventName), e);
  return Changed();
}

bool TConfiguration::ModifyEvent(std::string_view EventName, const TConfigEvent& Event) {
  std::lock_guard guard(FSection);
  TConfigEvent* e = Find(FEvents, EventName);
  if (e == nullptr) return false;
  TConfigEvent changed = Event;
  changed.Description = Cut(changed.Description);
  // Run state is taken from the stored event, not from the caller, whose copy may be older than
  // the latest run.
  changed.LastRun = e->LastRun;
  changed.InProgress = e->InProgress;
  changed.StartRun = e->StartRun;
  *e = changed;
  return Changed();
}

bool TConfiguration::DeleteEvent(std::string_view EventName) {
  std::lock_guard guard(FSection);
  auto it = FEvents.find(EventName);
  if (it == FEvents.end()) return false;
  FEvents.erase(it);
  return Changed();
}

bool TConfiguration::GetEvent(std::string_view EventName, TConfigEvent& Event) const {
  std::lock_guard guard(FSection);
  const TConfigEvent* e = Find(FEvents, EventName);
  if (e == nullptr) return false;
  Event = *e;
  return true;
}

// Records that a run starts or ends. It does not call Changed, because this state is temporary and
// Snapshot clears it.
bool TConfiguration::ModifyEventInProgress(std::string_view EventName, bool EventInProgress, double StartRun) {
  std::lock_guard guard(FSection);
  TConfigEvent* e = Find(FEvents, EventName);
  if (e == nullptr) return false;
  e->InProgress = EventInProgress;
  e->StartRun = StartRun;
  return true;
}

bool TConfiguration::ModifyEventLastRun(std::string_view EventName) {
  std::lock_guard guard(FSection);
  TConfigEvent* e = Find(FEvents, EventName);
  if (e == nullptr) return false;
  // The last run is the time the run began, not when it finished. StartRun must still hold that
  // time, so call this before ModifyEventInProgress overwrites it.
  e->LastRun = e->StartRun;
  return Changed();
}

// --- Settings -----------------------------------------------------------------------

TConfigServerSettings TConfiguration::GetServer() const {
  std::lock_guard guard(FSection);
  return FServer;
}

bool TConfiguration::ModifyServer(const TConfigServerSettings& Settings) {
  std::lock_guard guard(FSection);
  // Replaces all settings at once, so start from GetServer to keep the values not being changed.
  // The temporary folder is stored here without being tested.
  FServer = Settings;
  FServer.TemporaryDirectory = Cut(FServer.TemporaryDirectory);
  for (auto& a : FServer.AuthorizedAddresses) a = Cut(a);
  for (auto& a : FServer.BlockedAddresses) a = Cut(a);
  return Changed();
}

TConfiguration::TSnapshot TConfiguration::Snapshot() const {
  std::lock_guard guard(FSection);
  // All five parts are copied under one lock, so no edit can fall between them. User stamps are
  // not included.
  TSnapshot s{FServer, FUsers, FDatabases, FProcedures, FEvents};
  // Connection counts and running events describe this process only; clearing them keeps them out
  // of the copy.
  for (auto& u : s.Users) u.second.CurConnections = 0;
  for (auto& e : s.Events) {
    e.second.InProgress = false;
    e.second.StartRun = 0;
  }
  return s;
}

// CurConnections is left out, so logins and logouts do not make two users differ.
bool operator==(const TConfigUser& A, const TConfigUser& B) {
  return A.FullName == B.FullName && A.Password == B.Password && A.Description == B.Description &&
         A.Administrator == B.Administrator && A.MaxConnections == B.MaxConnections;
}

bool operator==(const TConfigDatabase& A, const TConfigDatabase& B) {
  return A.Description == B.Description && A.Path == B.Path && A.AuthorizedUsers == B.AuthorizedUsers;
}

bool operator==(const TConfigProcedure& A, const TConfigProcedure& B) {
  return A.Description == B.Description && A.AuthorizedUsers == B.AuthorizedUsers;
}

// InProgress and StartRun are left out as run-time state, but LastRun counts, since
// ModifyEventLastRun treats it as a change to be saved.
bool operator==(const TConfigEvent& A, const TConfigEvent& B) {
  return A.Description == B.Description && A.RunType == B.RunType && A.StartDate == B.StartDate &&
         A.EndDate == B.EndDate && A.StartTime == B.StartTime && A.EndTime == B.EndTime &&
         A.Interval == B.Interval && A.Days == B.Days && A.DayOfMonth == B.DayOfMonth &&
         A.DayOfWeek == B.DayOfWeek && A.Months == B.Months && A.LastRun == B.LastRun;
}

// The address lists are compared in order and with exact case, so the same addresses in another
// order count as a difference.
bool operator==(const TConfigServerSettings& A, const TConfigServerSettings& B) {
  return A.DenyLogins == B.DenyLogins && A.MaxConnections == B.MaxConnections && A.Timeout == B.Timeout &&
         A.DeadSessionInterval == B.DeadSessionInterval && A.DeadSessionExpires == B.DeadSessionExpires &&
         A.MaxDeadSessions == B.MaxDeadSessions && A.TemporaryDirectory == B.TemporaryDirectory &&
         A.AuthorizedAddresses == B.AuthorizedAddresses && A.BlockedAddresses == B.BlockedAddresses;
}

bool operator==(const TConfiguration::TSnapshot& A, const TConfiguration::TSnapshot& B) {
  return A.Server == B.Server && A.Users == B.Users && A.Databases == B.Databases &&
         A.Procedures == B.Procedures && A.Events == B.Events;
}

}  // namespace vortaq
