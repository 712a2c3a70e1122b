// tvxfloor: the file work of an extraction and nothing else, for the Wine benchmark to hold the
// stub against (tests/bench/wine_bench.py).
//
//   tvxfloor LIST TARGET
//
// LIST holds one line per folder or file of the tree, in the order they are made, with paths
// relative to TARGET and "\" between folders:
//
//   D<TAB>folder
//   F<TAB>size<TAB>DOS date<TAB>DOS time<TAB>file
//
// Each folder is created with CreateDirectoryA; each file as the stub writes its output: created
// with _lcreat, written with _lwrite in pieces of 2048 bytes (the last one shorter), given its
// time with DosDateTimeToFileTime, LocalFileTimeToFileTime and SetFileTime, and closed. The
// bytes are zeros: what they are costs the file system nothing. Exit code 0 when everything was
// made, 1 with a line on standard error at the first failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned PieceSize = 2048;

int Fail(const char* what, const char* path) {
  fprintf(stderr, "tvxfloor: %s: %s (error %lu)\n", what, path, GetLastError());
  return 1;
}

// The fields of a line, split at tabs in place; returns how many there are (at most max).
int Split(char* line, char** fields, int max) {
  int count = 0;
  fields[count++] = line;
  for (char* p = line; *p && count < max; ++p) {
    if (*p == '\t') {
      *p = 0;
      fields[count++] = p + 1;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: tvxfloor LIST TARGET\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "rb");
  if (!list)
    return Fail("cannot read the list", argv[1]);
  static char piece[PieceSize];
  char line[1024], path[MAX_PATH + 1];
  while (fgets(line, sizeof line, list)) {
    line[strcspn(line, "\r\n")] = 0;
    char* fields[5];
    int count = Split(line, fields, 5);
    const char* name = fields[count - 1];
    if (snprintf(path, sizeof path, "%s\\%s", argv[2], name) >= int(sizeof path))
      return Fail("path too long", name);
    if (line[0] == 'D' && count == 2) {
      if (!CreateDirectoryA(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return Fail("cannot create the folder", path);
      continue;
    }
    if (line[0] != 'F' || count != 5)
      return Fail("not a line of the list", name);
    unsigned long size = strtoul(fields[1], nullptr, 10);
    WORD date = WORD(strtoul(fields[2], nullptr, 10)), time = WORD(strtoul(fields[3], nullptr, 10));
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR)
      return Fail("cannot create the file", path);
    for (unsigned long left = size; left > 0;) {
      UINT n = left < PieceSize ? UINT(left) : PieceSize;
      if (_lwrite(file, piece, n) != n)
        return Fail("cannot write", path);
      left -= n;
    }
    FILETIME local, utc;
    DosDateTimeToFileTime(date, time, &local);
    LocalFileTimeToFileTime(&local, &utc);
    SetFileTime(HANDLE(INT_PTR(file)), &utc, &utc, &utc);
    _lclose(file);
  }
  fclose(list);
  return 0;
}
