// Checks the rendered pictures and writes them into a C++ source for the program:
//   tolvex_embed_icons DISCONNECTED_PNG CONNECTED_PNG ICON_32_PNG OUTPUT
// The tray pictures stay PNG files (decoded where they are used); the default window icon is
// stored as raw RGBA.
#include <filesystem>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the PNG bytes unchanged. main calls this only after load_rgba32 has decoded
// the same path.
std::string read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives a pixbuf only if it is 32 by 32 with 4 channels of 8 bits and alpha; the caller owns the
// reference and must unref it. On failure it prints the path and reason, frees the error and
// returns null.
GdkPixbuf* load_rgba32(const char* path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
    if (!pixbuf) {
        std::cerr << "tolvex_embed_icons: " << path << ": " << (error ? error->message : "unreadable")
                  << "\n";
        if (error)
            g_error_free(error);
        return nullptr;
    }
    if (gdk_pixbuf_get_width(pixbuf) != 32 || gdk_pixbuf_get_height(pixbuf) != 32 ||
        !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_n_channels(pixbuf) != 4) {
        std::cerr << "tolvex_embed_icons: " << path << ": expected 32 by 32 RGBA with 8 bits per channel\n";
        g_object_unref(pixbuf);
        return nullptr;
    }
    return pixbuf;
}

// Writes each byte as a decimal literal with a u suffix and a comma, 16 to a line, so 255 becomes
// "255u,". C++ accepts the comma after the last element.
void append_bytes(std::ostringstream& out, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(data[i]) << "u,";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: tolvex_embed_icons DISCONNECTED_PNG CONNECTED_PNG ICON_32_PNG OUTPUT\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Generated from icons/ by tolvex_embed_icons; edit the drawings instead.\n"
        << "#include \"shell/generated.h\"\n\n"
        << "namespace tolvex::shell::generated {\nnamespace {\n";
    const char* names[] = {"kDisconnected", "kConnected"};
    for (int i = 0; i < 2; ++i) {
        // The tray pictures are decoded only to check their size and format; what gets embedded is
        // the PNG file itself.
        GdkPixbuf* check = load_rgba32(argv[1 + i]);
        if (!check)
            return 1;
        g_object_unref(check);
        const std::string png = read_bytes(argv[1 + i]);
        out << "\nconstexpr unsigned char " << names[i] << "[] = {";
        append_bytes(out, reinterpret_cast<const unsigned char*>(png.data()), png.size());
        out << "\n};\n";
    }
    GdkPixbuf* icon = load_rgba32(argv[3]);
    if (!icon)
        return 1;
    // A row may be padded beyond 32 * 4 bytes, so each row is copied on its own and only its first
    // 128 bytes are taken, giving the 4096 bytes that kDefaultIcon declares.
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    out << "\nconstexpr std::uint8_t kDefaultIcon[32 * 32 * 4] = {";
    for (int row = 0; row < 32; ++row)
        append_bytes(out, pixels + row * stride, 32 * 4);
    out << "\n};\n";
    g_object_unref(icon);
    out << "\n} // namespace\n\n"
        << "std::span<const std::uint8_t> default_icon_rgba() { return kDefaultIcon; }\n\n"
        << "std::string_view tray_icon_disconnected_png() {\n"
        << "    return {reinterpret_cast<const char*>(kDisconnected), sizeof kDisconnected};\n}\n\n"
        << "std::string_view tray_icon_connected_png() {\n"
        << "    return {reinterpret_cast<const char*>(kConnected), sizeof kConnected};\n}\n\n"
        << "} // namespace tolvex::shell::generated\n";
    // The source is written to OUTPUT.tmp and then renamed over OUTPUT, so OUTPUT is either
    // replaced whole or, if writing fails, left as it was.
    const std::string temp = std::string(argv[4]) + ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.good())
            return 1;
    }
    std::error_code ec;
    // The error_code overload reports failure in ec instead of throwing, and main turns it into
    // exit code 1.
    std::filesystem::rename(temp, argv[4], ec);
    return ec ? 1 : 0;
}
