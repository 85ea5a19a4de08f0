#include "run_control.h"

#include "Kavo.h"

void check_cancel(cancel_flag cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw kavo_failure(kavo_failure_kind::cancelled, "The run was cancelled\n");
}
