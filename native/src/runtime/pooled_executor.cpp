#include "runtime/pooled_executor.hpp"

#include <utility>

namespace qb::runtime {

PooledExecutor::PooledExecutor(MainPoster post, MainThreadProbe on_main, PoolLimits limits)
    : post_(std::move(post)),
      on_main_(std::move(on_main)),
      tasks_("qb-task", limits.tasks),
      blocking_("qb-blocking", limits.blocking) {}

}  // namespace qb::runtime
