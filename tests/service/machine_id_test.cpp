#include <gtest/gtest.h>

#include <cwctype>
#include <thread>
#include <vector>

#include "service/service_client.h"

namespace {
// Every test uses key paths of its own below this one, wiped first, so reruns
// in the same prefix start from a first run.
const std::wstring kRoot = L"Software\\VdTest\\MachineId\\";

std::wstring FreshKey(const std::wstring& name) {
  const std::wstring path = kRoot + name;
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  return path;
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void PutValue(const std::wstring& path, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"machineid", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

void PutText(const std::wstring& path, const std::wstring& units) {
  PutValue(path, REG_SZ, units.data(), static_cast<DWORD>(units.size() * sizeof(wchar_t)));
}

bool ReadStored(const std::wstring& path, std::wstring* units) {
  wchar_t data[64] = {};
  DWORD bytes = sizeof data;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"machineid", RRF_RT_ANY, &type, data, &bytes) !=
      ERROR_SUCCESS)
    return false;
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 66u);  // 32 units and a NUL
  units->assign(data);
  return true;
}

bool IsHexId(const std::wstring& id) {
  if (id.size() != 32) return false;
  for (wchar_t c : id) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return true;
}

TEST(MachineId, NewIdIs32UpperHexDigitsAndFresh) {
  const std::wstring a = NewMachineId();
  const std::wstring b = NewMachineId();
  EXPECT_TRUE(IsHexId(a)) << a;
  EXPECT_TRUE(IsHexId(b)) << b;
  EXPECT_NE(a, b);
}

TEST(MachineId, FirstRunCreatesProductIdAndEmptyGroupKey) {
  const std::wstring group = FreshKey(L"FirstRun");
  const std::wstring product = group + L"\\Product";
  EXPECT_EQ(GetMachineId(group, false), L"");
  EXPECT_TRUE(KeyExists(group));
  std::wstring stored;
  EXPECT_FALSE(ReadStored(group, &stored));

  const std::wstring id = GetMachineId(product, true);
  EXPECT_TRUE(IsHexId(id)) << id;
  ASSERT_TRUE(ReadStored(product, &stored));
  EXPECT_EQ(stored, id);
}

TEST(MachineId, SecondCallIsCachedWithoutRegistry) {
  const std::wstring made = FreshKey(L"CachedMade");
  const std::wstring empty = FreshKey(L"CachedEmpty");
  const std::wstring id = GetMachineId(made, true);
  EXPECT_EQ(GetMachineId(empty, false), L"");

  // Change and delete behind the cache's back: the process keeps its answers.
  PutText(made, L"CHANGED");
  PutText(empty, L"LATE");
  EXPECT_EQ(GetMachineId(made, true), id);
  EXPECT_EQ(GetMachineId(empty, false), L"");
  RegDeleteTreeW(HKEY_CURRENT_USER, made.c_str());
  EXPECT_EQ(GetMachineId(made, true), id);
  EXPECT_FALSE(KeyExists(made));
}

struct StoredCase {
  const wchar_t* name;
  DWORD type;
  std::string bytes;
  std::wstring expected;
};

std::string Units(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(MachineId, StoredValuesAreReadAsText) {
  const std::wstring long_id(300, L'7');
  const StoredCase cases[] = {
      {L"Plain", REG_SZ, Units(std::wstring(L"abc-not-hex", 12)), L"abc-not-hex"},
      {L"Long", REG_SZ, Units(long_id + L'\0'), long_id},
      // Wine appends a NUL unit to REG_SZ data that lacks one; binary data keeps its length.
      {L"NoNul", REG_BINARY, Units(L"ABCD"), L"ABCD"},
      {L"InnerNul", REG_SZ, Units(std::wstring(L"AB\0CD", 5)), L"AB"},
      {L"EmptyText", REG_SZ, Units(std::wstring(1, L'\0')), L""},
      {L"OtherTypeOddBytes", REG_BINARY, std::string("\x41\x00\x42\x00\x43", 5), L"AB"},
  };
  for (const StoredCase& c : cases) {
    const std::wstring path = FreshKey(std::wstring(L"Stored") + c.name);
    PutValue(path, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    EXPECT_EQ(GetMachineId(path, true), c.expected) << c.name;
    // An existing value, even an empty one, is never replaced.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    std::string data(700, '\0');
    DWORD bytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"machineid", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data.substr(0, c.bytes.size()), c.bytes) << c.name;
    RegCloseKey(key);
  }
}

TEST(MachineId, KeyPathsComparedExactly) {
  const std::wstring path = FreshKey(L"CaseKey");
  PutText(path, L"LOWER");
  EXPECT_EQ(GetMachineId(path, false), L"LOWER");
  // The same registry key by another spelling is a new cache entry, read afresh.
  std::wstring upper = path;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  PutText(path, L"SECOND");
  EXPECT_EQ(GetMachineId(upper, false), L"SECOND");
  EXPECT_EQ(GetMachineId(path, false), L"LOWER");
}

TEST(MachineId, UnopenableKeyGivesEmptyId) {
  // A sub-key below a value-less path that cannot exist: an over-long name.
  const std::wstring path = kRoot + std::wstring(300, L'x');
  EXPECT_EQ(GetMachineId(path, true), L"");
}
}  // namespace

namespace {
// Threads that ask at the same moment all get the one id that was stored.
TEST(MachineId, ConcurrentFirstCallsMakeOneId) {
  const std::wstring path = FreshKey(L"Concurrent");
  std::vector<std::wstring> ids(8);
  std::vector<std::thread> threads;
  for (std::wstring& id : ids) threads.emplace_back([&id, &path] { id = GetMachineId(path, true); });
  for (std::thread& t : threads) t.join();
  std::wstring stored;
  ASSERT_TRUE(ReadStored(path, &stored));
  for (const std::wstring& id : ids) EXPECT_EQ(id, stored);
}

// A crash report runs on a thread that may already hold the lock.
TEST(MachineId, LockHolderCanStillAsk) {
  const std::wstring path = FreshKey(L"Reentrant");
  std::lock_guard<std::recursive_timed_mutex> hold(g_cache_lock);
  EXPECT_EQ(GetMachineId(path, true).size(), 32u);
  EXPECT_EQ(GetSelfVersion(), "1.0.2.1");
}
}  // namespace

namespace {
// A thread that crashed holding the lock keeps it to the end: other callers
// still get what is stored, after one bounded wait, without filling the cache
// and without making an id that the holder may be making too. The holder's
// own report takes the lock again meanwhile; the others still wait no more.
TEST(MachineId, LockKeptElsewhereGivesStoredValuesUncached) {
  const std::wstring stored = FreshKey(L"KeptStored");
  const std::wstring missing = FreshKey(L"KeptMissing");
  const std::wstring holders = FreshKey(L"KeptHolders");
  PutText(stored, L"first");
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE retake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE retaken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::wstring holders_id;
  std::thread holder([&] {
    std::lock_guard<std::recursive_timed_mutex> hold(g_cache_lock);
    SetEvent(held);
    WaitForSingleObject(retake, INFINITE);
    holders_id = GetMachineId(holders, true);
    SetEvent(retaken);
    WaitForSingleObject(release, INFINITE);
  });
  WaitForSingleObject(held, INFINITE);
  EXPECT_EQ(GetMachineId(stored, true), L"first");
  SetEvent(retake);
  WaitForSingleObject(retaken, INFINITE);
  EXPECT_TRUE(IsHexId(holders_id));

  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(GetMachineId(missing, true), L"");
  EXPECT_EQ(GetSelfVersion(), "1.0.2.1");
  // Half the wait: the clock may end a wait of its own a little early.
  EXPECT_LT(GetTickCount64() - start, ULONGLONG{CACHE_LOCK_WAIT_MS / 2}) << "waited for the kept lock again";
  std::wstring units;
  EXPECT_FALSE(ReadStored(missing, &units));
  SetEvent(release);
  holder.join();
  for (HANDLE event : {held, retake, retaken, release}) CloseHandle(event);

  PutText(stored, L"second");
  EXPECT_EQ(GetMachineId(stored, true), L"second");
  EXPECT_TRUE(IsHexId(GetMachineId(missing, true)));
}
}  // namespace
