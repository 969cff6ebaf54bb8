// The administrators' tools: the administration page (board title and the AI prompt
// texts), the console page, the live log stream that feeds it, and the switch that makes
// the LLM client log its prompts. Every handler refuses anyone whose session member is
// not an administrator.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "database/database.h"
#include "database/settings.h"
#include "llm/default_prompts.h"
#include "llm/llm_service.h"
#include "web/http_util.h"
#include "web/log_stream.h"
#include "web/page_context.h"
#include "web/web_server.h"

namespace chorwell {
namespace {

constexpr const char* kAdminRequired = "관리자 권한이 필요합니다.";

// The prompt texts the administration page edits, in the page's order.
struct PromptSection {
  const char* key;
  const char* heading;
  int rows;
};
constexpr PromptSection kPromptSections[] = {
    {"system_role", "시스템 역할 (System Role)", 4},
    {"topic_hints", "주제 힌트 (Topic Hints)", 2},
    {"post_instruction", "글 작성 지침 (Post Instruction)", 4},
    {"job_keywords", "직종별 키워드 (Job Keywords)", 6},
    {"comment_instruction", "댓글 작성 지침 (Comment Instruction)", 4},
    {"reply_instruction", "답글 작성 지침 (Reply Instruction)", 4},
    {"summary_instruction", "인격 요약 지침 (Summary Instruction)", 4},
    {"nickname_gen", "닉네임 생성 지침 (Nickname Generation)", 4},
};

bool IsAdmin(const std::optional<User>& member) { return member && member->IsAdmin; }

// The stored text of a prompt key, or nullopt when there is no row (or no table).
std::optional<std::string> StoredPrompt(Database& db, const std::string& key) {
  auto row = WithConnection(db, [&](Connection& c) -> Result<std::optional<std::string>> {
    auto& q = c.Prepare("SELECT content FROM prompts WHERE key_name = ?");
    q.bind(1, key);
    if (!q.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(q.getColumn(0).getString());
  });
  return row ? *row : std::nullopt;
}

// Runs one statement that changes rows, with its values bound.
template <class... Values>
Status ExecuteBound(Database& db, const std::string& sql, const Values&... values) {
  return WithConnection(db, [&](Connection& c) -> Status {
    auto& q = c.Prepare(sql);
    int index = 0;
    (q.bind(++index, values), ...);
    q.exec();
    return Ok();
  });
}

// {"enabled":<flag>} followed by a newline.
std::string EnabledJson(bool enabled) { return nlohmann::json{{"enabled", enabled}}.dump() + "\n"; }

// The "enabled" member of a switch request: an object whose "enabled" is a boolean, or
// missing/null (read as false); a JSON null stands for an empty object. nullopt when the
// body is anything else.
std::optional<bool> ParseEnabled(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  if (json.is_null()) return false;
  if (!json.is_object()) return std::nullopt;
  const auto it = json.find("enabled");
  if (it == json.end() || it->is_null()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

bool WebServer::logPromptsEnabled() const { return llmService_ != nullptr && llmService_->GetLogPrompts(); }

void WebServer::setLogPrompts(bool enabled) {
  if (llmService_ != nullptr) llmService_->SetLogPrompts(enabled);
}

void WebServer::handleAdmin(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  if (!IsAdmin(ctx.user)) {
    Redirect(res, 303, "/");
    return;
  }
  ctx.data["PageTitle"] = Text("관리자");
  std::string message;
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    const std::string action = form.Get("action");
    if (action == "title") {
      const std::string title = form.Get("title");
      {
        std::unique_lock lock(mu_);
        bbsConfig_.Title = title;
        themeManager_.SetConfig(bbsConfig_);
      }
      if (db_.IsConnected()) {
        (void)ExecuteBound(db_, "INSERT OR REPLACE INTO settings (key_name, value) VALUES ('bbs_title', ?)", title);
      }
      message = "게시판 타이틀이 변경되었습니다.";
    } else if (action == "prompt") {
      const std::string key = form.Get("prompt_key");
      if (!key.empty() && db_.IsConnected()) {
        if (form.Get("reset") == "1") {
          if (auto reset = ExecuteBound(db_, "DELETE FROM prompts WHERE key_name = ?", key); reset) {
            message = key + " 프롬프트가 초기화되었습니다.";
          } else {
            error = "초기화 실패: " + reset.error().message;
          }
        } else if (auto saved = ExecuteBound(db_, "INSERT OR REPLACE INTO prompts (key_name, content) VALUES (?, ?)",
                                             key, form.Get("prompt_content"));
                   saved) {
          message = key + " 프롬프트가 저장되었습니다.";
        } else {
          error = "저장 실패: " + saved.error().message;
        }
      }
    }
  }

  View prompts;
  ViewList sections;
  const bool connected = db_.IsConnected();
  for (const PromptSection& s : kPromptSections) {
    std::string content = DefaultPrompt(s.key);
    if (connected) {
      if (auto stored = StoredPrompt(db_, s.key)) content = std::move(*stored);
    }
    prompts[s.key] = Text(content);
    View section;
    section["Key"] = Text(s.key);
    section["Heading"] = Text(s.heading);
    section["Rows"] = Num(s.rows);
    section["Content"] = Text(std::move(content));
    sections.push_back(std::move(section));
  }
  View& d = ctx.data;
  d["Prompts"] = std::move(prompts);
  d["PromptSections"] = ListView(std::move(sections));
  d["Message"] = Text(message);
  d["HasMessage"] = Flag(!message.empty());
  d["Error"] = Text(error);
  d["HasError"] = Flag(!error.empty());
  renderTemplate(res, "admin.html", ctx);
}

void WebServer::handleConsole(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  if (!IsAdmin(ctx.user)) {
    WriteText(res, 403, kAdminRequired);
    return;
  }
  renderTemplate(res, "console.html", ctx);
}

void WebServer::handleLogStream(const httplib::Request& req, httplib::Response& res, std::stop_token stop) {
  if (!IsAdmin(getSessionUser(req))) {
    WriteText(res, 403, kAdminRequired);
    return;
  }
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Connection", "keep-alive");
  res.set_header("Access-Control-Allow-Origin", "*");
  // Registered now, so texts logged before the first write are kept for this console.
  // The response owns the stream through its provider: when the response is released,
  // whatever ended it (the console went away, the server stopped), the stream leaves the
  // set and its queue is closed.
  auto stream = std::make_shared<LogStream>(logClients_, std::move(stop));
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) {
        auto bytes = stream->Next();
        if (!bytes) {
          sink.done();
          return true;
        }
        // One write (one flush) per text, whatever its number of lines.
        if (!bytes->empty()) return sink.write(bytes->data(), bytes->size());
        return true;
      });
}

void WebServer::handleLogPrompts(const httplib::Request& req, httplib::Response& res, const std::string&) {
  if (!IsAdmin(getSessionUser(req))) {
    WriteText(res, 403, kAdminRequired);
    return;
  }
  if (req.method != "POST") {
    WriteText(res, 200, EnabledJson(logPromptsEnabled()));
    return;
  }
  const auto enabled = ParseEnabled(req.body);
  if (!enabled) {
    WriteText(res, 400, "Invalid JSON");
    return;
  }
  setLogPrompts(*enabled);
  if (db_.IsConnected()) {
    auto saved = ExecuteBound(db_, "INSERT OR REPLACE INTO settings (key_name, value) VALUES ('log_prompts', ?)",
                              std::string(BoolText(*enabled)));
    if (!saved) Log("Failed to save log_prompts setting: {}", saved.error().message);
  }
  WriteText(res, 200, EnabledJson(*enabled));
}

}  // namespace chorwell
