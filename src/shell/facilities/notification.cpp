// The notification facility over the desktop's notification service. Notifications show at
// once: the service schedules nothing, so none is ever pending. Channels, action types and
// the listeners of notification actions belong to the mobile systems.
#include "shell/facilities/handlers.h"

namespace tolvex::shell::facility {
namespace {

struct Content {
    std::string title;
    std::string body;
};

Result<Content> content(Call& call, std::string_view key, const nlohmann::json& options) {
    if (!options.is_object() || !options.value("title", nlohmann::json()).is_string())
        return call.invalid(key, "expected an object with a title");
    const auto body = options.value("body", nlohmann::json());
    if (!body.is_null() && !body.is_string())
        return call.invalid(key, "expected the body as a string");
    if (!options.value("schedule", nlohmann::json()).is_null())
        return not_on_this_system("a scheduled notification", "Android and iOS");
    return Content{options["title"].get<std::string>(), body.is_string() ? body.get<std::string>() : ""};
}

Answer show(Call& call) {
    TOLVEX_READ(options, call.value("options"));
    TOLVEX_READ(shown, content(call, "options", **options));
    auto id = call.toolkit().notify(shown->title, shown->body);
    return id.ok() ? answer(*id) : refuse(id.error());
}

std::string permission(Call& call) {
    return call.toolkit().notifications_available() ? "granted" : "denied";
}

Err mobile_only(std::string_view what) {
    return not_on_this_system(what, "Android and iOS");
}

} // namespace

Answer notification_is_permission_granted(Call& call) {
    return answer(call.toolkit().notifications_available());
}

// The desktop asks nobody: notifications are permitted wherever a notification service runs.
Answer notification_request_permission(Call& call) {
    return answer(permission(call));
}

Answer notification_permission_state(Call& call) {
    return answer(permission(call));
}

Answer notification_check_permissions(Call& call) {
    return answer({{"display", permission(call)}});
}

Answer notification_notify(Call& call) {
    auto shown = show(call);
    return shown->ok() ? answer(nullptr) : shown;
}

Answer notification_show(Call& call) {
    return show(call);
}

Answer notification_batch(Call& call) {
    TOLVEX_READ(list, call.value("notifications"));
    if (!(*list)->is_array())
        return refuse(call.mistyped("notifications", **list, "a sequence of notifications").text);
    std::vector<Content> all;
    for (const auto& options : **list) {
        TOLVEX_READ(one, content(call, "notifications", options));
        all.push_back(*one);
    }
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& one : all) {
        auto id = call.toolkit().notify(one.title, one.body);
        if (!id.ok())
            return refuse(id.error());
        ids.push_back(*id);
    }
    return answer(std::move(ids));
}

Answer notification_get_pending(Call&) {
    return answer(nlohmann::json::array());
}

Answer notification_cancel(Call& call) {
    TOLVEX_READ(list, call.value("notifications"));
    if (!(*list)->is_array())
        return refuse(call.mistyped("notifications", **list, "a sequence of notification ids").text);
    return answer(nullptr); // nothing is pending, so nothing is left to cancel
}

Answer notification_get_active(Call& call) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& shown : call.toolkit().active_notifications())
        all.push_back({{"id", shown.id}, {"title", shown.title}, {"body", shown.body}});
    return answer(std::move(all));
}

Answer notification_remove_active(Call& call) {
    TOLVEX_READ(list, call.value("notifications"));
    if (!(*list)->is_array())
        return refuse(call.mistyped("notifications", **list, "a sequence of notifications").text);
    for (const auto& entry : **list) {
        const nlohmann::json id = entry.is_object() ? entry.value("id", nlohmann::json()) : entry;
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
            return refuse(call.invalid("notifications", "expected notifications named by their ids").text);
        if (auto closed = call.toolkit().close_notification(id.get<std::uint32_t>()); !closed.ok())
            return refuse(closed.error());
    }
    return answer(nullptr);
}

Answer notification_create_channel(Call&) {
    return refuse(not_on_this_system("a notification channel", "Android").text);
}
Answer notification_delete_channel(Call&) {
    return refuse(not_on_this_system("a notification channel", "Android").text);
}
Answer notification_list_channels(Call&) {
    return refuse(not_on_this_system("a notification channel", "Android").text);
}
Answer notification_register_action_types(Call&) {
    return refuse(mobile_only("a notification action type").text);
}
Answer notification_register_listener(Call&) {
    return refuse(mobile_only("a listener of notification actions").text);
}

} // namespace tolvex::shell::facility
