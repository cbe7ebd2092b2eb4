// Checks the configuration source and writes it into a C++ source for the program:
//   tolvex_gen_context APP_JSON PERMISSIONS_JSON OUTPUT [NAME=VALUE | NAME<FILE ...]
// "${NAME}" inside a string of the configuration is replaced by VALUE (a deployment setting), or
// by the whole content of FILE (a value the build makes, such as its own update key).
#include "shell/app_config.h"
#include "shell/permissions.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

bool substitute(json& node, const std::map<std::string, std::string>& values, std::string& error) {
    if (node.is_string()) {
        std::string text = node.get<std::string>();
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            if (text.compare(i, 2, "${") == 0) {
                const auto end = text.find('}', i);
                const std::string name = text.substr(i + 2, end == std::string::npos ? 0 : end - i - 2);
                auto it = values.find(name);
                if (end == std::string::npos || it == values.end()) {
                    error = "unknown setting in \"" + text + "\"";
                    return false;
                }
                out += it->second;
                i = end + 1;
            } else {
                out += text[i++];
            }
        }
        node = out;
    } else if (node.is_structured()) {
        for (auto& child : node)
            if (!substitute(child, values, error))
                return false;
    }
    return true;
}

std::string literal(const std::string& text) {
    // The sources are JSON, which never contains this delimiter's closing sequence.
    return "R\"tolvexcfg(" + text + ")tolvexcfg\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr
            << "usage: tolvex_gen_context APP_JSON PERMISSIONS_JSON OUTPUT [NAME=VALUE | NAME<FILE ...]\n";
        return 2;
    }
    std::map<std::string, std::string> values;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        const auto split = arg.find_first_of("=<");
        if (split == std::string::npos) {
            std::cerr << "tolvex_gen_context: expected NAME=VALUE or NAME<FILE, got " << arg << "\n";
            return 2;
        }
        std::string value = arg.substr(split + 1);
        if (arg[split] == '<') {
            std::ifstream in(value, std::ios::binary);
            if (!in.is_open()) {
                std::cerr << "tolvex_gen_context: cannot read " << value << "\n";
                return 1;
            }
            std::ostringstream content;
            content << in.rdbuf();
            value = content.str();
        }
        values[arg.substr(0, split)] = value;
    }
    json app, permissions;
    try {
        std::ifstream app_in(argv[1]), permissions_in(argv[2]);
        app = json::parse(app_in);
        permissions = json::parse(permissions_in);
    } catch (const std::exception& e) {
        std::cerr << "tolvex_gen_context: " << e.what() << "\n";
        return 1;
    }
    std::string error;
    if (!substitute(app, values, error)) {
        std::cerr << "tolvex_gen_context: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    auto config = tolvex::shell::read_app_config(app);
    auto package = tolvex::shell::read_package_info(app);
    auto set = tolvex::shell::resolve_permissions(permissions);
    for (const std::string* failure :
         {config.ok() ? nullptr : &config.error(), package.ok() ? nullptr : &package.error(),
          set.ok() ? nullptr : &set.error()}) {
        if (failure) {
            std::cerr << "tolvex_gen_context: " << *failure << "\n";
            return 1;
        }
    }
    const std::string app_text = app.dump();
    const std::string permissions_text = permissions.dump();
    if (app_text.find(")tolvexcfg") != std::string::npos ||
        permissions_text.find(")tolvexcfg") != std::string::npos) {
        std::cerr << "tolvex_gen_context: the sources contain the literal delimiter\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from config/ by tolvex_gen_context; edit the configuration instead.\n"
        << "#include \"shell/generated.h\"\n\n"
        << "namespace tolvex::shell::generated {\n\n"
        << "std::string_view app_config_source() {\n    return " << literal(app_text) << ";\n}\n\n"
        << "std::string_view permissions_source() {\n    return " << literal(permissions_text) << ";\n}\n\n"
        << "std::string_view app_identifier() {\n    return " << literal(config->identifier) << ";\n}\n\n"
        << "} // namespace tolvex::shell::generated\n";
    const std::string temp = std::string(argv[3]) + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.good()) {
            std::cerr << "tolvex_gen_context: cannot write " << temp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, argv[3], ec);
    if (ec) {
        std::cerr << "tolvex_gen_context: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
