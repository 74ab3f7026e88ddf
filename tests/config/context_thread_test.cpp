#include "config/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace quor::config {
namespace {

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  auto context = build_on_large_stack([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return build_generated_context(pages::AssetTable());
  });
  ASSERT_TRUE(context) << context.error();
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(context->config.version, "0.4.2");
}

TEST(ContextThread, ABuilderFailureIsAnError) {
  auto context = build_on_large_stack([]() -> GeneratedContext { throw std::runtime_error("version does not parse"); });
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error(), "the generated application context failed during its creation: version does not parse");
}

TEST(ContextThreadDeathTest, StartUpEndsWithCode101AndOneLine) {
  EXPECT_EXIT(build_context_or_exit([]() -> GeneratedContext { throw std::runtime_error("broken"); }),
              ::testing::ExitedWithCode(101), "^the generated application context failed during its creation: broken\n$");
}

}  // namespace
}  // namespace quor::config
