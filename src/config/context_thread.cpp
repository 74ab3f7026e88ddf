#include "config/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace quor::config {
namespace {

struct Job {
  const std::function<GeneratedContext()>* builder;
  std::optional<GeneratedContext> context;
  std::string error;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->context = (*job->builder)();
  } catch (const std::exception& error) {
    job->error = error.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Result<GeneratedContext> build_on_large_stack(const std::function<GeneratedContext()>& builder) {
  Job job{&builder, std::nullopt, {}};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return fail("unable to create thread with 8MiB stack");
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attributes, kContextStackBytes) == 0 &&
                 pthread_create(&thread, &attributes, &run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) return fail("the generated application context failed during its creation: " + job.error);
  return std::move(*job.context);
}

GeneratedContext build_context_or_exit(const std::function<GeneratedContext()>& builder) {
  std::function<GeneratedContext()> build = builder;
  if (!build) build = [] { return build_generated_context(pages::AssetTable()); };
  auto context = build_on_large_stack(build);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*context);
}

}  // namespace quor::config
