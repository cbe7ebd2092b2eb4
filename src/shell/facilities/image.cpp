// The image and resources facilities: pictures a page hands over once and names by resource id
// afterwards (for tray icons and menu items), and the closing of any resource.
#include "shell/facilities/handlers.h"
#include "shell/facilities/state.h"

namespace tolvex::shell::facility {
namespace {

Answer keep(Call& call, Result<Image> image) {
    if (!image.ok())
        return refuse(image.error());
    return answer(call.state.add(std::move(image).value()));
}

Result<const Image*> named_image(Call& call) {
    auto rid = call.whole_number("rid");
    if (!rid.ok())
        return Err(rid.error());
    const Image* image = call.state.image(*rid);
    if (!image)
        return Err("no picture has the resource id " + std::to_string(*rid));
    return image;
}

} // namespace

Result<std::optional<Image>> picture_of(Call& call, std::string_view key, const nlohmann::json* value) {
    if (!value || value->is_null())
        return std::optional<Image>();
    if (value->is_number_unsigned()) {
        const Image* image = call.state.image(value->get<std::uint64_t>());
        if (!image)
            return Err("no picture has the resource id " + value->dump());
        return std::optional(*image);
    }
    if (value->is_array()) {
        std::string png;
        for (const auto& b : *value) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return call.invalid(key, "expected the bytes of a PNG picture");
            png.push_back(static_cast<char>(b.get<unsigned>()));
        }
        auto image = decode_png(png);
        if (!image.ok())
            return Err(image.error());
        return std::optional(std::move(image).value());
    }
    // A text would be a file to read; the shell reads no file a page names.
    return call.invalid(key, "expected the bytes of a PNG picture or a picture's resource id");
}

Answer image_new(Call& call) {
    TOLVEX_READ(rgba, call.bytes("rgba"));
    TOLVEX_READ(width, call.whole_number("width"));
    TOLVEX_READ(height, call.whole_number("height"));
    if (*width > kMaxImageSide || *height > kMaxImageSide)
        return refuse(
            call.invalid("width", "a picture is at most " + std::to_string(kMaxImageSide) + " pixels a side")
                .text);
    return keep(call, image_from_rgba(std::move(*rgba), std::uint32_t(*width), std::uint32_t(*height)));
}

Answer image_from_bytes(Call& call) {
    TOLVEX_READ(bytes, call.bytes("bytes"));
    return keep(call, decode_png(*bytes));
}

// Only a picture among the program's own files: the shell reads no file of the disk that a page
// names.
Answer image_from_path(Call& call) {
    TOLVEX_READ(path, call.text("path"));
    auto asset = call.shell.on_asset_request(path->starts_with("/") ? *path : "/" + *path);
    if (!asset.ok())
        return refuse("only pictures of the program's own files can be read: " + asset.error());
    return keep(call, decode_png(asset->bytes));
}

Answer image_rgba(Call& call) {
    TOLVEX_READ(image, named_image(call));
    nlohmann::json bytes = nlohmann::json::array();
    for (const char b : (*image)->rgba)
        bytes.push_back(static_cast<unsigned char>(b));
    return answer(std::move(bytes));
}

Answer image_size(Call& call) {
    TOLVEX_READ(image, named_image(call));
    return answer({{"width", (*image)->width}, {"height", (*image)->height}});
}

Answer resources_close(Call& call) {
    TOLVEX_READ(rid, call.whole_number("rid"));
    if (!call.state.close(*rid))
        return refuse("no resource has the id " + std::to_string(*rid));
    return answer(nullptr);
}

} // namespace tolvex::shell::facility
