/*
 * Gives View its value semantics and member lookup, and turns the board configuration, theme
 * colours and member records into object views whose members keep their insertion order. Numbers
 * go in through Num as decimal text and booleans as true or false kinds, so a template sees only
 * texts, lists, flags and objects.
 */
#include "web/view_model.h"

namespace chorwell {

View::View() = default;
View::View(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
View::View(const char* text) : kind_(Kind::Text), text_(text) {}
View::View(bool flag) : kind_(flag ? Kind::True : Kind::False) {}
View::View(ViewList items) : kind_(Kind::List), items_(std::move(items)) {}
View::View(const View&) = default;
View::View(View&&) noexcept = default;
View& View::operator=(const View&) = default;
View& View::operator=(View&&) noexcept = default;
View::~View() = default;

View& View::operator[](std::string_view name) {
  // Any text or list the view held is dropped here, so writing a member into a text view turns it
  // into an object.
  if (kind_ != Kind::Object) *this = View();
  // The search is linear. The reference returned points into members_, so it stays valid only
  // until another member is pushed onto that vector.
  for (Member& m : members_) {
    if (m.name == name) return m.value;
  }
  members_.push_back(Member{std::string(name), View()});
  return members_.back().value;
}

const View* View::get(std::string_view name) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const Member& m : members_) {
    if (m.name == name) return &m.value;
  }
  return nullptr;
}

View ConfigView(const BBSConfig& config) {
  View v;
  v["Title"] = Text(config.Title);
  v["Footer"] = Text(config.Footer);
  v["Theme"] = Text(config.Theme);
  v["Font"] = Text(config.Font);
  // The number is stored as decimal text, so 20 becomes "20".
  v["PostsPerPage"] = Num(config.PostsPerPage);
  v["Timezone"] = Text(config.Timezone);
  v["SSLEnabled"] = Flag(config.SSLEnabled);
  return v;
}

View ColorsView(const ThemeColors& c) {
  View v;
  v["BgColor"] = Text(c.BgColor);
  v["TextColor"] = Text(c.TextColor);
  v["LinkColor"] = Text(c.LinkColor);
  v["VLinkColor"] = Text(c.VLinkColor);
  v["ALinkColor"] = Text(c.ALinkColor);
  v["TableBgColor"] = Text(c.TableBgColor);
  v["HeaderBgColor"] = Text(c.HeaderBgColor);
  v["BorderColor"] = Text(c.BorderColor);
  v["PointColor"] = Text(c.PointColor);
  return v;
}

View UserView(const User& user) {
  View v;
  v["ID"] = Num(user.ID);
  v["Username"] = Text(user.Username);
  v["Nickname"] = Text(user.Nickname);
  v["IsAdmin"] = Flag(user.IsAdmin);
  v["Theme"] = Text(user.Theme);
  v["FontStyle"] = Text(user.FontStyle);
  v["Timezone"] = Text(user.Timezone);
  v["PostsPerPage"] = Num(user.PostsPerPage);
  return v;
}

}  // namespace chorwell
