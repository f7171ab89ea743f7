/*
 * Checks how provider ids and model names resolve to providers, and which task ids the quorin
 * create-task decoder accepts. The tests of lookups and refusals read the shared registry from
 * provider_registry(), while the replacement test fills a registry of its own, so its
 * registrations stay out of the shared one. The last test uses no registry and passes JSON text
 * straight to decode_json_text.
 */
#include "ai/registry.hpp"

#include <gtest/gtest.h>

#include "ai/providers/quorin/quorin_provider.hpp"

namespace vz {
namespace {

TEST(ProviderRegistry, BuiltRegistry) {
  const ProviderRegistry& registry = provider_registry();
  EXPECT_EQ(registry.default_provider()->id(), "quorin");
  for (const char* id : {"quorin", "volcengine", "dashscope", "kling"}) EXPECT_EQ(registry.provider_by_id(id)->id(), id);
  // An id is matched whole, so a provider-prefixed model name finds nothing here; resolving such
  // names is the work of provider_for_model.
  EXPECT_EQ(registry.provider_by_id("quorin/gpt-image-2"), nullptr);
  const std::vector<std::string> models = {"dashscope/qwen-image-2.0-pro",
                                           "dashscope/wan2.7-t2v",
                                           "kling/kling-v3",
                                           "quorin/gpt-image-2",
                                           "quorin/nano-banana-2",
                                           "quorin/nano-banana-pro",
                                           "volcengine/doubao-seedance-2-0-260128",
                                           "volcengine/doubao-seedream-5-0-260128"};
  // Vector equality also checks order: the names are sorted by their full text, so a new model has
  // to be added at its sorted place, not at the end.
  EXPECT_EQ(registry.list_all_models(), models);
}

TEST(ProviderRegistry, ProviderForModel) {
  const ProviderRegistry& registry = provider_registry();
  // An empty id stands for no provider. A prefix that names a registered provider settles the
  // result, so "kling/doubao-seedance-2-0-260128" finds nothing although volcengine has that
  // model. An unknown or empty prefix, as in "abc/kling-v3" or "/gpt-image-2", leaves the choice
  // to the rest of the name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quorin/gpt-image-2", "quorin"},
      {"quorin/kling-v3", ""},  // the named provider decides alone
      {"abc/kling-v3", "kling"},
      {"gpt-image-2", "quorin"},
      {"my-tts-voice", "quorin"},
      {"unknown-model", ""},
      {"dashscope/wan2.7-t2v", "dashscope"},
      {"wan2.7-t2v", "dashscope"},
      {"kling/doubao-seedance-2-0-260128", ""},
      {"/gpt-image-2", "quorin"},
  };
  for (const auto& [model, id] : cases) {
    auto provider = registry.provider_for_model(model);
    EXPECT_EQ(provider ? provider->id() : "", id) << model;
  }
}

TEST(ProviderRegistry, ReplacingKeepsTheFirstDefault) {
  ProviderRegistry registry;
  EXPECT_EQ(registry.default_provider(), nullptr);
  auto first = std::make_shared<QuorinProvider>();
  auto second = std::make_shared<QuorinProvider>();
  registry.register_provider(first);
  registry.register_provider(second);
  // Both providers have the same id, so only comparing the pointers shows that the second took the
  // first one's place.
  EXPECT_EQ(registry.provider_by_id("quorin"), second);
  EXPECT_EQ(registry.default_provider(), second);  // same id, the default id stays "quorin"
}

TEST(ProviderRegistry, OfficialProvidersKeepNoKey) {
  auto kling = provider_registry().provider_by_id("kling");
  EXPECT_EQ(kling->set_api_key("k").error().text(), "Provider error: Provider 'kling' does not support API key configuration");
  EXPECT_EQ(kling->get_api_key().error().text(), "Provider error: Provider 'kling' does not support getting API key");
  EXPECT_EQ(kling->generate({}).error().text(), "Invalid request: Official media tasks must use resumable submission");
  EXPECT_TRUE(kling->supports_resumable());
}

TEST(ProviderRegistry, CreateTaskDataForms) {
  struct Case {
    std::string text;
    bool ok;
    std::optional<int64_t> id;
  };
  // A missing or null task_id decodes to an empty optional, and an array is read by position, so
  // [7] gives 7. Strings, fractions such as 1.0 and repeated keys are refused, as is
  // 9223372036854775808, one above the int64_t maximum.
  const std::vector<Case> cases = {{R"({"task_id":12345})", true, 12345}, {R"({"task_id":null})", true, {}},
                                   {R"({"other":1})", true, {}},          {R"({"task_id":"12345"})", false, {}},
                                   {R"([7])", true, 7},                   {R"({"task_id":1,"task_id":2})", false, {}},
                                   {R"({"task_id":1.0})", false, {}},     {R"({"task_id":9223372036854775808})", false, {}}};
  for (const auto& c : cases) {
    auto data = decode_json_text<QuorinCreateTaskData>(c.text);
    // Being an ASSERT, this ends the test on a mismatch, so the next line never reads a value that
    // failed to decode.
    ASSERT_EQ(data.has_value(), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(data->task_id, c.id) << c.text;
  }
}

}  // namespace
}  // namespace vz
