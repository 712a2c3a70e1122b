#pragma once
// The hooks of the native host (host_posix.cpp), for tests, fuzzers and benchmarks. Each is off
// by default, so that the host behaves like the plain POSIX calls. They are installed only
// through a ScopedHook (scoped_hook.h), which puts the previous value back when it goes:
//
//   ScopedHook find(HostPosix::FindHook, FakeFind);
#include <cstdint>

namespace HostPosix {

// Host paths: every "\" of a Windows-style path becomes "/" before the POSIX call.
void ToHostPath(const char* path, char* out, uint32_t size);

// Called with the host path before every file creation (folder false) and folder creation
// (folder true); fuzzers check there that nothing lands outside their folder.
extern void (*BeforeCreate)(const char* hostPath, bool folder);

// Bytes that writes to created files may still place; a write beyond it comes up short, as on
// a full disk. UINT64_MAX: no limit.
extern uint64_t WriteBudget;

// Stand-ins for the folder calls, for path tests that must not touch the disk. When set they
// receive the path as the portable code passed it (Windows style, not converted).
extern bool (*FindHook)(const char* path, bool* isFolder);
extern bool (*CreateFolderHook)(const char* path);
extern unsigned (*DriveTypeHook)(const char* root);
// The volume label of a drive; without it no drive has a readable disk.
extern bool (*VolumeLabelHook)(const char* root, char* label, uint32_t size);

// Stand-ins for the environment, the Windows folder (without it there is none) and the
// character stepping (without it a single-byte code page), with the conventions of Host's.
extern uint32_t (*ReadVariableHook)(const char* name, char* buffer, uint32_t size);
extern uint32_t (*WindowsFolderHook)(char* buffer, uint32_t size);
extern const char* (*NextCharacterHook)(const char* p);
// The ANSI code page of Host::ToWide, as iconv names it: "CP1252" (a Western system) unless a
// test makes it another ("CP932" for a Japanese system).
extern const char* AnsiCodePage;

// The clock of TickCount; without it the milliseconds of the monotonic clock.
extern uint32_t (*TickCountHook)();

// What EndProcess does before it calls _exit with its code. A test may jump out of it instead.
extern void (*EndProcessHook)();

// A stand-in for the random number generator, for names that must come out known.
extern bool (*RandomHook)(void* out, uint32_t count);

// Stand-ins for the local memory calls, for tests that count blocks or make one fail: when set
// they take the place of Allocate, AllocateUncleared and Release (the hook must still give
// zero-filled blocks, which both allocations may give).
extern void* (*AllocateHook)(uint32_t size);
extern void (*ReleaseHook)(void* block);

}  // namespace HostPosix
