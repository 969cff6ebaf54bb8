// TEMPORARY: until the LLM module is merged.
#include "web/web_server.h"

#if __has_include("llm/llm_service.h")
#include "llm/default_prompts.h"
#include "llm/llm_service.h"
namespace chorwell {
// A null llmService_ reads as logging off and makes setLogPrompts do nothing.
bool WebServer::logPromptsEnabled() const { return llmService_ != nullptr && llmService_->GetLogPrompts(); }
void WebServer::setLogPrompts(bool enabled) {
  if (llmService_ != nullptr) llmService_->SetLogPrompts(enabled);
}
std::string WebServer::defaultPromptText(const std::string& key) { return DefaultPrompt(key); }
}  // namespace chorwell
#else
namespace chorwell {
// Without the LLM header, logging is always off, setting it is ignored and every default prompt is
// empty.
bool WebServer::logPromptsEnabled() const { return false; }
void WebServer::setLogPrompts(bool) {}
std::string WebServer::defaultPromptText(const std::string&) { return ""; }
}  // namespace chorwell
#endif
