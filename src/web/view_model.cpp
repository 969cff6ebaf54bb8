#include "web/view_model.h"

namespace chorwell {

View ConfigView(const BBSConfig& config) {
  View v;
  v["Title"] = Text(config.Title);
  v["Footer"] = Text(config.Footer);
  v["Theme"] = Text(config.Theme);
  v["Font"] = Text(config.Font);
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
