// What a page handler works with while it answers one request: the common page data of
// getCommonData (configuration copy, member, device, theme) as a view model, and the
// template set and board time zone that were current when the request began.
// Internal to the web server's handlers; one per request, never shared.
#pragma once

#include <memory>
#include <optional>

#include "models/records.h"
#include "web/templates.h"
#include "web/themes.h"
#include "web/timezone.h"
#include "web/view_model.h"

namespace chorwell {

// Rebuilt together whenever the board configuration changes, then read-only.
struct Presentation {
  std::shared_ptr<const TemplateSet> templates;
  BoardTimeZone zone;
};

struct PageContext {
  View data;
  BBSConfig config;
  bool registrationOpen = false;
  std::optional<User> user;
  DeviceType device = DeviceType::Old;
  std::shared_ptr<const Presentation> presentation;
  TimePoint now{};
};

}  // namespace chorwell
