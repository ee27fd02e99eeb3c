// The per-user records of the dxTrade stream: the user's settings
// ("USER_SETTINGS") and the default order routes per account
// ("RIZE_DEFAULT_BROKERAGE_ROUTING").
#pragma once

#include "json/record_reader.hpp"

namespace qorvane::dxtrade {

struct UserSettingsBody {
  json::TextMap settings;

  bool operator==(const UserSettingsBody&) const = default;
};

// account -> instrument type -> route
struct DefaultRoutesBody {
  json::TextMapMap defaultRoutes;

  bool operator==(const DefaultRoutesBody&) const = default;
};

}  // namespace qorvane::dxtrade

namespace qorvane::json {

template <>
struct RecordSpec<dxtrade::UserSettingsBody> {
  using R = dxtrade::UserSettingsBody;
  static constexpr std::string_view name = "UserSettingsBody";
  static constexpr std::array fields = {
      field<&R::settings, kind::Map>("settings", Missing::Required),
  };
};

template <>
struct RecordSpec<dxtrade::DefaultRoutesBody> {
  using R = dxtrade::DefaultRoutesBody;
  static constexpr std::string_view name = "DefaultRoutesBody";
  static constexpr std::array fields = {
      field<&R::defaultRoutes, kind::MapOfMaps>("defaultRoutes", Missing::Required),
  };
};

}  // namespace qorvane::json
