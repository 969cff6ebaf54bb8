// The member pages of the board: logging in and out, and registering.
#include <httplib.h>

#include "core/logger.h"
#include "services/user_service.h"
#include "web/http_util.h"
#include "web/page_context.h"
#include "web/web_server.h"

namespace chorwell {

void WebServer::handleLogin(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  ctx.data["PageTitle"] = Text("로그인");
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    auto user = userService_.LoginForWeb(form.Get("username"), form.Get("password"));
    if (user) {
      if (auto opened = setSessionUser(req, res, user->ID); !opened) {
        Log("[ERROR] 세션을 열 수 없습니다: {}", opened.error().message);
        WriteText(res, 500, "Internal Server Error");
        return;
      }
      Redirect(res, 302, "/");
      return;
    }
    error = "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다.";
  }
  ctx.data["Error"] = Text(error);
  ctx.data["HasError"] = Flag(!error.empty());
  renderTemplate(res, "login.html", ctx);
}

void WebServer::handleLogout(const httplib::Request& req, httplib::Response& res, const std::string&) {
  endSession(req, res);
  Redirect(res, 302, "/");
}

void WebServer::handleRegister(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  ctx.data["PageTitle"] = Text("회원가입");
  if (!ctx.registrationOpen) {
    WriteText(res, 403, "회원가입이 비활성화되어 있습니다.");
    return;
  }
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    const std::string username = form.Get("username");
    const std::string password = form.Get("password");
    const std::string nickname = form.Get("nickname");
    if (!username.empty() && !password.empty() && !nickname.empty()) {
      if (auto created = userService_.CreateUser(username, password, nickname); created) {
        Redirect(res, 303, "/login");
        return;
      } else {
        error = created.error().message;
      }
    }
  }
  ctx.data["Error"] = Text(error);
  ctx.data["HasError"] = Flag(!error.empty());
  renderTemplate(res, "register.html", ctx);
}

}  // namespace chorwell
