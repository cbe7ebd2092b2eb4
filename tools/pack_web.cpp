// Packs a folder of web files into a C++ source: tolvex_pack_web ROOT FUNCTION OUTPUT
#include "web_packer.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: tolvex_pack_web ROOT FUNCTION OUTPUT\n";
        return 2;
    }
    auto files = tolvex::tools::read_tree(argv[1]);
    if (!files.ok()) {
        std::cerr << "tolvex_pack_web: " << files.error() << "\n";
        return 1;
    }
    auto table = tolvex::tools::pack(files.value());
    if (!table.ok()) {
        std::cerr << "tolvex_pack_web: " << table.error() << "\n";
        return 1;
    }
    const std::string source = tolvex::tools::emit_source(table.value(), argv[2]);
    const std::string temp = std::string(argv[3]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out.good()) {
            std::cerr << "tolvex_pack_web: cannot write " << temp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, argv[3], ec);
    if (ec) {
        std::cerr << "tolvex_pack_web: cannot write " << argv[3] << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
