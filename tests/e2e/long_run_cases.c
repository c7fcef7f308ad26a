/* The long run and the soak: the program watched from outside over many
 * frames, for anything it holds that grows. */
#include "quenzibar_tests.h"

#include <stdio.h>
#include <string.h>

/* The long run, on frames that the replacement d3d9.dll answers at once:
 * the program settles for LONG_RUN_WARM_UP frames, then is sampled every
 * LONG_RUN_SAMPLE_MS until it has drawn LONG_RUN_FRAMES more, which it must
 * do within LONG_RUN_WAIT. Nothing but the program's own code runs per
 * frame, so it may grow by no handle, GDI or USER object, and by one step
 * of the heap's commit (64 KiB) of private bytes at most. */
#define LONG_RUN_WARM_UP 1000
#define LONG_RUN_FRAMES 100000
#define LONG_RUN_SAMPLE_MS 250
#define LONG_RUN_WAIT 60000
#define LONG_RUN_SLACK_KIB 64
/* How long the soak lets the program and the floor settle on the real
 * runtime before its first sample: the runtime's caches fill, shaders are
 * compiled. */
#define SOAK_WARM_UP 5000

static struct watched watchedProgram;
static struct watched watchedFloor;
/* The frame counts that the replacement d3d9.dll shares, by process. */
static HANDLE programMapping;
static HANDLE floorMapping;

/* Maps the frame count that the replacement d3d9.dll in W's process
 * shares once the process has created its Direct3D object. */
static BOOL open_frames(struct watched *w, HANDLE *mapping)
{
    wchar_t name[64];
    const DWORD start = GetTickCount();
    _snwprintf(name, 63, L"Local\\quenzibar-double-%lu", program_id(w->program));
    name[63] = 0;
    while (!(*mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name))) {
        if (!program_running(w->program))
            return fail("expected the %s to run on the replacement d3d9.dll; it ended first",
                        w->name);
        if (!time_left(start, WINDOW_WAIT))
            return fail("expected the replacement d3d9.dll in the %s to share its frame count "
                        "%s; it did not",
                        w->name, within(WINDOW_WAIT));
        Sleep(50);
    }
    w->frames = (const volatile LONG *)MapViewOfFile(*mapping, FILE_MAP_READ, 0, 0, sizeof(LONG));
    if (!w->frames)
        return fail("expected to map the %s's frame count (error %lu)", w->name, GetLastError());
    return TRUE;
}

static void close_frames(struct watched *w, HANDLE *mapping)
{
    if (w->frames)
        UnmapViewOfFile((const void *)w->frames);
    if (*mapping)
        CloseHandle(*mapping);
    w->frames = NULL;
    *mapping = NULL;
    w->count = 0;
}

/* The program alone, on the replacement d3d9.dll's instant frames: once
 * it has settled, sampled until it has drawn LONG_RUN_FRAMES more frames,
 * every LONG_RUN_SAMPLE_MS and at least RISE_SAMPLES times, so that the
 * least of the last three samples comes after the first. */
BOOL case_long_run(void)
{
    struct watched *w = &watchedProgram;
    struct program *p = start_shown();
    BOOL ok;
    w->name = "quenzibar";
    w->program = p;
    ok = p && open_frames(w, &programMapping) && wait_for_frame_count(w, LONG_RUN_WARM_UP);
    if (ok) {
        const DWORD start = GetTickCount();
        trace("sampling every %d ms from frame %ld until %d more frames are drawn",
              LONG_RUN_SAMPLE_MS, (long)*w->frames, LONG_RUN_FRAMES);
        while (ok) {
            if (!program_running(p))
                ok = fail("expected the program to run for the whole long run; it ended");
            else if (!take_sample(w, GetTickCount() - start))
                ok = FALSE;
            else if (frames_over_run(w) >= LONG_RUN_FRAMES && w->count >= RISE_SAMPLES)
                break;
            else if (!time_left(start, LONG_RUN_WAIT))
                ok = fail("expected the program to draw %d frames after its warm-up %s; it drew "
                          "%ld",
                          LONG_RUN_FRAMES, within(LONG_RUN_WAIT), frames_over_run(w));
            else
                Sleep(wait_time(LONG_RUN_SAMPLE_MS));
        }
        if (ok)
            pass("%ld frames in %.1f s after the warm-up, %.0f a second", frames_over_run(w),
                 last_sample(w)->ms / 1000.0,
                 frames_over_run(w) * 1000.0 / (last_sample(w)->ms ? last_sample(w)->ms : 1));
        ok = ok && expect_no_object_left(w, NULL) && expect_private_flat(w, LONG_RUN_SLACK_KIB);
    }
    ok = ok && press_escape(p) && expect_exit(p, 0);
    close_frames(w, &programMapping);
    return ok;
}

/* Samples the program and the floor, side by side, from the warm-up's end
 * for options.soakSeconds, and judges what they hold. */
static BOOL sample_side_by_side(void)
{
    DWORD start;
    unsigned long at;
    if (!open_frames(&watchedProgram, &programMapping) || !wait_for_frame_count(&watchedProgram, 1))
        return FALSE;
    trace("warming up for %d s, then sampling every %lu s for %lu s", SOAK_WARM_UP / 1000,
          options.sampleSeconds, options.soakSeconds);
    Sleep(wait_time(SOAK_WARM_UP));
    start = GetTickCount();
    for (at = 0; at <= options.soakSeconds; at += options.sampleSeconds) {
        const DWORD due = start + at * 1000;
        if ((LONG)(due - GetTickCount()) > 0)
            Sleep(wait_time(due - GetTickCount()));
        if (time_up())
            return fail("expected to sample the program and the floor for %lu s after a warm-up "
                        "of %d s; the run's time limit ran out after %lu s",
                        options.soakSeconds, SOAK_WARM_UP / 1000, at);
        if (!program_running(watchedProgram.program))
            return fail("expected the program to run for the whole soak; it ended after %lu s", at);
        if (!take_sample(&watchedProgram, at * 1000) || !take_sample(&watchedFloor, at * 1000))
            return FALSE;
    }
    return expect_no_object_left(&watchedProgram, &watchedFloor) &&
           expect_private_like_floor(&watchedProgram, &watchedFloor);
}

/* Back to the system's d3d9.dll for the cases that follow. */
static void forget_runtime(void)
{
    SetEnvironmentVariableW(L"D3D9_DOUBLE_RUNTIME", NULL);
    caseRuntime = NULL;
}

/* The program runs for a while (options.soakSeconds after a warm-up) on
 * the replacement d3d9.dll, which counts its frames and passes every call
 * to the real runtime, and so does the floor, beside it, on the same
 * runtime: nothing of the program's may grow beyond what the runtime grows
 * by itself. The floor ends with the case, as every program does. */
BOOL case_soak(void)
{
    static wchar_t runtime[MAX_PATH];
    const wchar_t *floorExe = copy.folder[0] ? copy.floor : options.floor;
    BOOL ok;

    watchedProgram.name = "quenzibar";
    watchedFloor.name = "floor";
    if (GetFileAttributesW(options.floor) == INVALID_FILE_ATTRIBUTES)
        return fail("expected the floor program %s (--floor)", utf8(options.floor));
    if (copy.folder[0] && !CopyFileW(options.floor, copy.floor, FALSE))
        return fail("expected to copy %s into %s (error %lu)", utf8(options.floor),
                    utf8(copy.folder), GetLastError());
    /* On DXVK beside the program, the replacement passes its calls to
     * DXVK, not to the system's d3d9.dll. */
    if (copy.folder[0] && options.d3d9 != D3D9_SYSTEM) {
        beside_file(copy.given, L"d3d9.dll", runtime);
        if (GetFileAttributesW(runtime) != INVALID_FILE_ATTRIBUTES)
            caseRuntime = runtime;
    }
    SetEnvironmentVariableW(L"D3D9_DOUBLE_RUNTIME", caseRuntime);
    watchedFloor.program = start_with(floorExe, L"", SW_SHOWDEFAULT);
    /* The floor's window first, so that the program's comes up over it and
     * in the foreground, where its Escape goes. */
    ok = watchedFloor.program && open_frames(&watchedFloor, &floorMapping) &&
         wait_for_frame_count(&watchedFloor, 1);
    if (ok) {
        watchedProgram.program = start_shown();
        ok = watchedProgram.program && sample_side_by_side();
    }
    ok = ok && press_escape(watchedProgram.program) && expect_exit(watchedProgram.program, 0);
    close_frames(&watchedProgram, &programMapping);
    close_frames(&watchedFloor, &floorMapping);
    forget_runtime();
    return ok;
}
