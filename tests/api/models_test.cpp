// The API records as the service sends them and as the commands write them back: each case
// is a body and either the reply written from the record read, or the read's description.
#include "api/models.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvex::api {
namespace {

// One decode case: the body fed to decode, plus either the exact JSON the record is written back
// as or the exact error text. check() picks the branch by whether error is empty.
struct Case {
    std::string body;
    std::string written; // the record read, written back; empty when the read fails
    std::string error;   // the description when it fails
};

// A successful decode is written back with write_json and compared as text, which checks field
// order, defaults and escapes at once. A failing decode is compared by its full error text,
// including line and column.
template <class T> void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Result<T> r = decode<T>(c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(write_json(*r), c.written);
        } else {
            // The streamed message is built only when the assertion fails, that is only when r
            // holds a record, so *r is dereferenced only when a record exists.
            ASSERT_FALSE(r.ok()) << write_json(*r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// The written form of a record that gave only is_active. Every optional field is written as null
// and servers as an empty list, and fields come in a fixed order whatever order the body used.
const std::string kOnlyActive =
    R"({"is_active":true,"subscription_url":null,"subscription":null,"servers":[],)"
    R"("data_limit":null,"data_used":null})";

// Anything but one JSON object, or an array of the fields, is refused, with the position where
// reading stopped. For "{}" the missing field is reported at column 2, the closing brace. White
// space around the document is allowed, but a second document after the first fails as trailing
// characters.
TEST(SubscriptionInfoModel, BodiesThatAreNotASubscription) {
    check<SubscriptionInfo>({
        {"{}", "", "missing field `is_active` at line 1 column 2"},
        {"", "", "EOF while parsing a value at line 1 column 0"},
        {"<!DOCTYPE html><html><body>Bad Gateway</body></html>", "", "expected value at line 1 column 1"},
        {"[]", "", "invalid length 0, expected struct SubscriptionInfo with 6 elements at line 1 column 2"},
        {R"("active")", "",
         "invalid type: string \"active\", expected struct SubscriptionInfo at line 1 column 8"},
        {"null", "", "invalid type: null, expected struct SubscriptionInfo at line 1 column 4"},
        {"{\"is_active\":true}\n{\"is_active\":true}", "", "trailing characters at line 2 column 1"},
        {"\n  {\"is_active\": true}\r\n\t", kOnlyActive, ""},
    });
}

// Absent fields take their defaults, but a field present as null is accepted only where the field
// can hold null: servers and is_active refuse it. An empty subscription object fills in a null id
// and dates and an empty plan and status. A null plan is still refused, so having a default does
// not make a field nullable.
TEST(SubscriptionInfoModel, MissingAndNullFieldsFollowTheirPresence) {
    check<SubscriptionInfo>({
        {R"({"is_active":true})", kOnlyActive, ""},
        {R"({"is_active":true,"servers":[]})", kOnlyActive, ""},
        {R"({"is_active":true,"subscription":null,"subscription_url":null,"data_limit":null})", kOnlyActive,
         ""},
        {R"({"is_active":false,"servers":null})", "",
         "invalid type: null, expected a sequence at line 1 column 33"},
        {R"({"is_active":null})", "", "invalid type: null, expected a boolean at line 1 column 17"},
        {R"({"is_active":true,"subscription":{}})",
         R"({"is_active":true,"subscription_url":null,"subscription":{"id":null,"plan":"","status":"",)"
         R"("expires_at":null,"created_at":null},"servers":[],"data_limit":null,"data_used":null})",
         ""},
        {R"({"is_active":true,"subscription":{"id":null,"plan":"pro","status":"active",)"
         R"("expires_at":"2026-01-01T00:00:00Z","created_at":null}})",
         R"({"is_active":true,"subscription_url":null,"subscription":{"id":null,"plan":"pro","status":"active",)"
         R"("expires_at":"2026-01-01T00:00:00Z","created_at":null},"servers":[],"data_limit":null,"data_used":null})",
         ""},
        {R"({"is_active":true,"subscription":{"plan":null}})", "",
         "invalid type: null, expected a string at line 1 column 45"},
        {R"({"is_active":true,"subscription":5})", "",
         "invalid type: integer `5`, expected struct SubscriptionPlan at line 1 column 34"},
    });
}

// Numbers must be whole JSON integers in the signed 64-bit range: the maximum is kept and one more
// is refused. Exponent and fraction forms count as floats even when whole, and "-0" reads as the
// float -0.0, so all of these are refused. The column is the number's last character: in the "1.5"
// case the value spans columns 32 to 34.
TEST(SubscriptionInfoModel, IntegersAreSigned64BitAndNeverFloats) {
    check<SubscriptionInfo>({
        {R"({"is_active":false,"data_limit":-1,"data_used":9223372036854775807})",
         R"({"is_active":false,"subscription_url":null,"subscription":null,"servers":[],"data_limit":-1,)"
         R"("data_used":9223372036854775807})",
         ""},
        {R"({"is_active":true,"data_limit":9223372036854775808})", "",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 50"},
        {R"({"is_active":true,"data_limit":1.5})", "",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 34"},
        {R"({"is_active":true,"data_limit":1e9})", "",
         "invalid type: floating point `1000000000.0`, expected i64 at line 1 column 34"},
        {R"({"is_active":true,"subscription":{"id":-0}})", "",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 41"},
    });
}

// Keys match only in exact case, so "Is_Active" and "SERVERS" are unknown keys and are skipped,
// even with a null that servers itself would refuse. Unknown keys may repeat with any value, but a
// defined key given twice is refused even with equal values. The error points at the second key's
// closing quote, column 40 in the servers case.
TEST(SubscriptionInfoModel, KeysAreExactAndDefinedKeysOccurOnce) {
    check<SubscriptionInfo>({
        {R"({"Is_Active":true,"SERVERS":null,"is_active":true})", kOnlyActive, ""},
        {R"({"Is_Active":true})", "", "missing field `is_active` at line 1 column 18"},
        {R"({"extra":{"a":[1,{"b":null}]},"extra":"again","is_active":true})", kOnlyActive, ""},
        {R"({"is_active":true,"servers":[],"servers":[]})", "",
         "duplicate field `servers` at line 1 column 40"},
        {R"({"subscription_url":null,"subscription_url":null,"is_active":true})", "",
         "duplicate field `subscription_url` at line 1 column 43"},
    });
}

// Servers are written in list order, and each server's fields in the fixed order whatever order
// they were read in. A missing backup_host is written as null, and non-ASCII text plus escaped
// quote, backslash and newline survive both ways.
TEST(SubscriptionInfoModel, ServersKeepTheirOrderAndEveryFieldRoundTrips) {
    const std::string body =
        R"({"is_active":true,"subscription_url":"https://sub.example/u/abc","servers":[)"
        R"({"id":"de1","flag":"🇩🇪","country":"Германия","city":"Франкфурт","input_host":"de1.example.net",)"
        R"("backup_host":"de1b.example.net","enabled":false},)"
        R"({"enabled":true,"input_host":"nl1.example.net","city":"a\"b\\c\nd","country":"NL","flag":"","id":"nl1"}],)"
        R"("data_limit":107374182400,"data_used":0})";
    const std::string written =
        R"({"is_active":true,"subscription_url":"https://sub.example/u/abc","subscription":null,"servers":[)"
        R"({"id":"de1","flag":"🇩🇪","country":"Германия","city":"Франкфурт","input_host":"de1.example.net",)"
        R"("backup_host":"de1b.example.net","enabled":false},)"
        R"({"id":"nl1","flag":"","country":"NL","city":"a\"b\\c\nd","input_host":"nl1.example.net",)"
        R"("backup_host":null,"enabled":true}],"data_limit":107374182400,"data_used":0})";
    check<SubscriptionInfo>({{body, written, ""}});

    // Decodes again to inspect the record itself: the second server's city holds the unescaped
    // characters and it has no backup host.
    const Result<SubscriptionInfo> r = decode<SubscriptionInfo>(body);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->servers.size(), 2u);
    EXPECT_EQ(r->servers[1].city, "a\"b\\c\nd");
    EXPECT_FALSE(r->servers[1].backup_host.has_value());
    // Decoding the written text gives back an equal record, so nothing decode reads is lost by
    // write_json.
    EXPECT_EQ(decode<SubscriptionInfo>(write_json(*r)).value(), *r);
}

// A server with a missing field or a wrong type, or a list with broken syntax, fails the whole
// answer; no partial server list is returned.
TEST(SubscriptionInfoModel, OneFaultyServerFailsTheWholeAnswer) {
    // A complete server without backup_host, placed before the faulty entry so the fault is found
    // after valid servers.
    const std::string server =
        R"({"id":"s1","flag":"f","country":"c","city":"x","input_host":"h","enabled":true})";
    check<SubscriptionInfo>({
        {R"({"is_active":true,"servers":[{"id":"s1","flag":"f","country":"c","city":"x","input_host":"h"}]})",
         "", "missing field `enabled` at line 1 column 93"},
        {R"({"is_active":true,"servers":[{"flag":"f","country":"c","input_host":"h","enabled":true}]})", "",
         "missing field `id` at line 1 column 87"},
        {R"({"is_active":true,"servers":[)" + server + R"(,5]})", "",
         "invalid type: integer `5`, expected struct ServerInfo at line 1 column 110"},
        {R"({"is_active":true,"servers":[)" + server + "," + server + R"(,{"id":1}]})", "",
         "invalid type: integer `1`, expected a string at line 1 column 196"},
        {R"({"is_active":true,"servers":[)" + server + R"(,]})", "", "trailing comma at line 1 column 110"},
        {R"({"is_active":true,"servers":[)" + server, "", "EOF while parsing a list at line 1 column 108"},
    });
}

// Records also read from a JSON array of the fields in their written order and are written back as
// objects. A SubscriptionInfo array has six elements: a shorter one fails with an invalid length,
// a longer one with trailing characters at the first extra element, as with the 7 at column 30.
// The nested subscription accepts a shorter array and fills in defaults, but a sixth element is
// refused, here the 6 at column 55.
TEST(SubscriptionInfoModel, ArrayForms) {
    check<SubscriptionInfo>({
        {R"([true,"vless://sub",{"plan":"pro"},[["s1","f","c","x","h",null,true]],100,5])",
         R"({"is_active":true,"subscription_url":"vless://sub","subscription":{"id":null,"plan":"pro","status":"",)"
         R"("expires_at":null,"created_at":null},"servers":[{"id":"s1","flag":"f","country":"c","city":"x",)"
         R"("input_host":"h","backup_host":null,"enabled":true}],"data_limit":100,"data_used":5})",
         ""},
        {R"([true,null,null])", "",
         "invalid length 4, expected struct SubscriptionInfo with 6 elements at line 1 column 16"},
        {R"([true,null,null,[]])", "",
         "invalid length 4, expected struct SubscriptionInfo with 6 elements at line 1 column 19"},
        {R"([true,null,null,[],null])", "",
         "invalid length 5, expected struct SubscriptionInfo with 6 elements at line 1 column 24"},
        {R"([true,null])", "",
         "invalid length 2, expected struct SubscriptionInfo with 6 elements at line 1 column 11"},
        {R"([true,null,null,[],null,null,7])", "", "trailing characters at line 1 column 30"},
        {R"({"is_active":true,"servers":[["a","b","c","d","e"]]})", "",
         "invalid length 6, expected struct ServerInfo with 7 elements at line 1 column 50"},
        {R"({"is_active":true,"servers":[["a","b","c","d","e",null]]})", "",
         "invalid length 6, expected struct ServerInfo with 7 elements at line 1 column 55"},
        {R"({"is_active":true,"servers":[["a","b","c","d"]]})", "",
         "invalid length 4, expected struct ServerInfo with 7 elements at line 1 column 46"},
        {R"({"is_active":true,"subscription":[]})",
         R"({"is_active":true,"subscription_url":null,"subscription":{"id":null,"plan":"","status":"",)"
         R"("expires_at":null,"created_at":null},"servers":[],"data_limit":null,"data_used":null})",
         ""},
        {R"({"is_active":true,"subscription":[7,"pro"]})",
         R"({"is_active":true,"subscription_url":null,"subscription":{"id":7,"plan":"pro","status":"",)"
         R"("expires_at":null,"created_at":null},"servers":[],"data_limit":null,"data_used":null})",
         ""},
        {R"({"is_active":true,"subscription":[1,"a","b",null,null,6]})", "",
         "trailing characters at line 1 column 55"},
    });
}

// The four fields are required and strictly typed, so a string "true" or a null for is_anonymous
// is refused. Unknown keys of any shape, including nested arrays and floats, are skipped, and the
// four-element array gives the same record as the object.
TEST(AuthResponseModel, RequiredKeysKindsAndForms) {
    // The single written form that both successful cases, object and array, must produce.
    const std::string written =
        R"({"access_token":"a","refresh_token":"r","account_id":"id","is_anonymous":true})";
    check<AuthResponse>({
        {R"({"access_token":"a","account_id":"id","is_anonymous":false})", "",
         "missing field `refresh_token` at line 1 column 59"},
        {R"({"detail":"ok"})", "", "missing field `access_token` at line 1 column 15"},
        {R"({"refresh_token":"r","is_anonymous":true})", "",
         "missing field `access_token` at line 1 column 41"},
        {R"({"access_token":"a","user":{"roles":["x",{"y":null}],"n":-1.5e3},"refresh_token":"r",)"
         R"("account_id":"id","is_anonymous":true,"expires_in":3600,"token_type":"bearer"})",
         written, ""},
        {R"({"access_token":"a","refresh_token":"r","account_id":"id","is_anonymous":"true"})", "",
         "invalid type: string \"true\", expected a boolean at line 1 column 79"},
        {R"({"access_token":"a","refresh_token":"r","account_id":"id","is_anonymous":null})", "",
         "invalid type: null, expected a boolean at line 1 column 77"},
        {R"({"access_token":7,"refresh_token":"r","account_id":"id","is_anonymous":true})", "",
         "invalid type: integer `7`, expected a string at line 1 column 17"},
        {R"(["a","r","id",true])", written, ""},
        {R"(["a","r","id"])", "",
         "invalid length 3, expected struct AuthResponse with 4 elements at line 1 column 14"},
        {R"(["a","r","id",true,null])", "", "trailing characters at line 1 column 20"},
        {"5", "", "invalid type: integer `5`, expected struct AuthResponse at line 1 column 1"},
    });
}

// email may be absent, null or empty: absent and null both write as null, while an empty string is
// kept. The array form takes three or four elements, the fourth being email. A repeated email is
// refused at the second key's closing quote, column 21, before any missing field is reported.
TEST(MeResponseModel, EmailIsTheOnlyOptionalField) {
    // Every written form starts the same way, with email last in the fixed order, so only the
    // email value differs between cases.
    const std::string head = R"({"account_id":"id","is_anonymous":false,"is_active":true,"email":)";
    check<MeResponse>({
        {R"({"account_id":"id","is_anonymous":false,"is_active":true})", head + "null}", ""},
        {R"({"account_id":"id","is_anonymous":false,"is_active":true,"email":null})", head + "null}", ""},
        {R"({"account_id":"id","is_anonymous":false,"is_active":true,"email":""})", head + "\"\"}", ""},
        {R"({"account_id":"id","is_anonymous":false,"is_active":true,"Email":"a@b.c"})", head + "null}", ""},
        {R"({"email":"a@b.c","is_active":true,"is_anonymous":false,"account_id":"id"})", head + "\"a@b.c\"}",
         ""},
        {R"({"email":null,"email":"a@b.c"})", "", "duplicate field `email` at line 1 column 21"},
        {R"({"account_id":"id","is_anonymous":false,"is_active":true,"email":5})", "",
         "invalid type: integer `5`, expected a string at line 1 column 66"},
        {R"(["id",false,true])", head + "null}", ""},
        {R"(["id",false,true,"a@b.c"])", head + "\"a@b.c\"}", ""},
        {R"(["id",false])", "",
         "invalid length 2, expected struct MeResponse with 4 elements at line 1 column 12"},
        {R"(["id",false,true,null,1])", "", "trailing characters at line 1 column 23"},
    });
}

// Only the url field is compared, so this test uses its own case type and loop instead of check().
// The url comes back exactly as decoded: the JSON escape turns into its character and nothing else
// changes.
TEST(PaymentLinkResponseModel, TheUrlIsKeptExactly) {
    struct LinkCase {
        std::string body;
        std::string url;
        std::string error;
    };
    const std::vector<LinkCase> cases = {
        {R"({"url":""})", "", ""},
        {R"({"url":"https://pay.example/c?i=1&s=\u0026"})", "https://pay.example/c?i=1&s=&", ""},
        {R"({"x":1,"x":[2],"url":"u","x":{}})", "u", ""},
        {R"(["u"])", "u", ""},
        {R"({"url":"a","url":"b"})", "", "duplicate field `url` at line 1 column 16"},
        {R"({"URL":"https://pay"})", "", "missing field `url` at line 1 column 21"},
        {R"({"url":null})", "", "invalid type: null, expected a string at line 1 column 11"},
        {R"([])", "",
         "invalid length 0, expected struct PaymentLinkResponse with 1 element at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Result<PaymentLinkResponse> r = decode<PaymentLinkResponse>(c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->url, c.url);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// One complete notification in the fixed field order, so it serves both as input and as expected
// output.
const std::string kItem = R"({"id":1,"title":"t","body":"b","is_read":false,"created_at":"c"})";

// items is written before unread_count whatever order the body used. unread_count must be an
// integer in the unsigned 32-bit range: 4294967295 is kept, while 4294967296 and -1 are refused.
// Floats, including -0, and numeric strings are refused, and an item in array form takes five
// elements.
TEST(NotificationsResponseModel, ItemsComeFirstAndTheCountIsUnsigned32Bit) {
    check<NotificationsResponse>({
        {R"({"items":[],"unread_count":0})", R"({"items":[],"unread_count":0})", ""},
        {R"({"unread_count":4294967295,"items":[{"id":-5,"title":"Привет","body":"a\tb","is_read":true,)"
         R"("created_at":"2026-05-01T10:00:00Z"},[0,"t2","b2",false,"c2"]]})",
         R"({"items":[{"id":-5,"title":"Привет","body":"a\tb","is_read":true,"created_at":"2026-05-01T10:00:00Z"},)"
         R"({"id":0,"title":"t2","body":"b2","is_read":false,"created_at":"c2"}],"unread_count":4294967295})",
         ""},
        {R"({})", "", "missing field `items` at line 1 column 2"},
        {R"({"items":[]})", "", "missing field `unread_count` at line 1 column 12"},
        {R"({"items":null,"unread_count":0})", "",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"items":[5],"unread_count":0})", "",
         "invalid type: integer `5`, expected struct NotificationItem at line 1 column 11"},
        {R"({"items":[],"unread_count":4294967296})", "",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
        {R"({"items":[],"unread_count":-1})", "",
         "invalid value: integer `-1`, expected u32 at line 1 column 29"},
        {R"({"items":[],"unread_count":2.0})", "",
         "invalid type: floating point `2.0`, expected u32 at line 1 column 30"},
        {R"({"items":[],"unread_count":-0})", "",
         "invalid type: floating point `-0.0`, expected u32 at line 1 column 29"},
        {R"({"items":[],"unread_count":"3"})", "",
         "invalid type: string \"3\", expected u32 at line 1 column 30"},
        {R"([[],3])", R"({"items":[],"unread_count":3})", ""},
        {R"([[]])", "",
         "invalid length 1, expected struct NotificationsResponse with 2 elements at line 1 column 4"},
    });
}

// Notification ids follow the signed 64-bit rule: the minimum is kept, one past the maximum is
// refused, and -0 and null are refused.
TEST(NotificationsResponseModel, NotificationIdsAreSigned64Bit) {
    // Builds a one-item body around an id; the same text serves as the expected output because the
    // written form uses this key order and no spaces.
    const auto with_id = [](const std::string& id) {
        return R"({"items":[{"id":)" + id +
               R"(,"title":"t","body":"b","is_read":false,"created_at":"c"}],"unread_count":1})";
    };
    check<NotificationsResponse>({
        {with_id("-5"), with_id("-5"), ""},
        {with_id("0"), with_id("0"), ""},
        {with_id("-9223372036854775808"), with_id("-9223372036854775808"), ""},
        {with_id("9223372036854775808"), "",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
        {with_id("-0"), "", "invalid type: floating point `-0.0`, expected i64 at line 1 column 18"},
        {with_id("null"), "", "invalid type: null, expected i64 at line 1 column 20"},
    });
}

// A single incomplete item, whether an object missing created_at or a four-element array, fails
// the whole list.
TEST(NotificationsResponseModel, OneIncompleteNotificationFailsTheList) {
    check<NotificationsResponse>({
        {R"({"items":[)" + kItem + R"(,{"id":2,"title":"t","body":"b","is_read":true}],"unread_count":1})",
         "", "missing field `created_at` at line 1 column 121"},
        {R"({"items":[)" + kItem + R"(,[2,"t","b",true]],"unread_count":1})", "",
         "invalid length 4, expected struct NotificationItem with 5 elements at line 1 column 91"},
    });
}

// count is written before items, and the array form expects count first, so [[],1] fails on its
// first element. count follows the unsigned 32-bit rule, and items refuses null.
TEST(UnreadCountResponseModel, CountComesFirst) {
    check<UnreadCountResponse>({
        {R"({"items":[)" + kItem + R"(],"count":1})", R"({"count":1,"items":[)" + kItem + "]}", ""},
        {R"([2,[]])", R"({"count":2,"items":[]})", ""},
        {R"({})", "", "missing field `count` at line 1 column 2"},
        {R"({"count":1})", "", "missing field `items` at line 1 column 11"},
        {R"({"count":-1,"items":[]})", "", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"count":1,"items":null})", "", "invalid type: null, expected a sequence at line 1 column 23"},
        {R"([[],1])", "", "invalid type: sequence, expected u32 at line 1 column 1"},
    });
}

} // namespace
} // namespace tolvex::api
