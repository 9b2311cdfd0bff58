// The update service's progress record, apart: its header names IDLE, as the state
// table of the controller does.
#include "progress_layout.h"

#include <cstddef>
#include <cstdio>

#include <progress_ipc.h>

#define SIZE(T) std::printf("%s size %zu align %zu\n", #T, sizeof(T), alignof(T))
#define FIELD(T, f) std::printf("%s.%s %zu %zu\n", #T, #f, offsetof(T, f), sizeof(T::f))

void print_progress_layout()
{
    SIZE(progress_msg);
    FIELD(progress_msg, magic);
    FIELD(progress_msg, status);
    FIELD(progress_msg, dwl_percent);
    FIELD(progress_msg, dwl_bytes);
    FIELD(progress_msg, nsteps);
    FIELD(progress_msg, cur_step);
    FIELD(progress_msg, cur_percent);
    FIELD(progress_msg, cur_image);
    FIELD(progress_msg, hnd_name);
    FIELD(progress_msg, source);
    FIELD(progress_msg, infolen);
    FIELD(progress_msg, info);
}
