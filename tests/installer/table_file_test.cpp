// The private scratch files (the file table's copy, the journal): each new, written
// and read through one handle that no other opening can share, so nobody can change
// or replace it between its writing and its reading, and gone once closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "desktop/private_file.h"
#include "desktop/table_file.h"
#include "test_util.h"

namespace {

using testutil::Bytes;

void put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// A table of one folder record with a Cyrillic name.
Bytes oneFolderTable(const std::string& path) {
  Bytes table(fileTableHeaderBytes + fileTableRecordBytes + path.size(), 0);
  put32(table, 0, fileTableMagic);
  put16(table, 4, fileTableVersion);
  put16(table, 6, (uint16_t)fileTableHeaderBytes);
  put32(table, 12, 1);  // one folder
  put32(table, 24, (uint32_t)table.size());
  const size_t record = fileTableHeaderBytes;
  put16(table, record, (uint16_t)(fileTableRecordBytes + path.size()));
  table[record + 2] = fileKindFolder;
  put16(table, record + 6, (uint16_t)path.size());
  memcpy(&table[record + fileTableRecordBytes], path.data(), path.size());
  return table;
}

// The name the system gives the file behind an open handle.
std::wstring nameOf(HANDLE file) {
  typedef DWORD(WINAPI * FinalName)(HANDLE, LPWSTR, DWORD, DWORD);
  FinalName finalName = (FinalName)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW");
  wchar_t name[1024] = L"";
  if (finalName == nullptr || finalName(file, name, 1024, 0) == 0) return L"";
  return name;
}

// Expects that no other opening reaches name: not to write, read, rename or delete
// it, whatever the sharing that opening offers.
void expectUnreachable(const std::wstring& name) {
  const struct {
    const char* what;
    DWORD access;
  } others[] = {{"write", GENERIC_WRITE}, {"read", GENERIC_READ}, {"delete", DELETE}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    HANDLE second = CreateFileW(name.c_str(), other.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, second);
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  }
}

TEST(TableFileTest, APrivateFileIsNewUnreachableAndGoneOnceClosed) {
  HANDLE first = createPrivateFile("tst"), second = createPrivateFile("tst");
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  ASSERT_NE(INVALID_HANDLE_VALUE, second);
  const std::wstring name = nameOf(first);
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name, nameOf(second));
  expectUnreachable(name);
  // What is written through the handle reads back through it.
  DWORD done = 0;
  char back[6] = "";
  ASSERT_TRUE(WriteFile(first, "table", 5, &done, nullptr));
  SetFilePointer(first, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(first, back, 5, &done, nullptr));
  EXPECT_STREQ("table", back);
  CloseHandle(first);
  CloseHandle(second);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str()));
}

TEST(TableFileTest, TheTableIsReadThroughAFileNoOtherOpeningReaches) {
  const std::string folder = "Папка";
  const Bytes table = oneFolderTable(folder);
  const std::string archive = testutil::tempPath("table-file.arc");
  archiveReset();
  HANDLE out = archiveCreate(archive.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  ASSERT_TRUE(archiveAddMemory(table.data(), (int32_t)table.size(), "FTBL", 0));
  archiveClose(out);
  HANDLE in = archiveOpen(archive.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, in);

  TableFile file = {INVALID_HANDLE_VALUE, 0, FileTableReader()};
  FileTableHeader header;
  ASSERT_TRUE(tableFileLoad(&file, &header));
  archiveClose(in);
  EXPECT_EQ(1u, header.folderCount);
  const std::wstring name = nameOf(file.file);
  ASSERT_FALSE(name.empty());
  expectUnreachable(name);
  // The copy reads back through the same handle, and goes with it.
  FileTableRecord record;
  ASSERT_TRUE(tableFileRewind(&file));
  ASSERT_TRUE(tableFileNext(&file, &record));
  EXPECT_EQ(folder, std::string(record.path, record.pathBytes));
  tableFileClose(&file);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(name.c_str()));
  archiveReset();
}

}  // namespace
