// The window's icon images as GdkPixbufLoader reads them: each one a square
// of its stated size, clear outside the tile, the gradient inside it and the
// prompt white.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "shell/app_icon_png.inc"

namespace orvanta {
namespace {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};

// The loaded image, or nullptr with the loader's complaint in `error`.
std::unique_ptr<GdkPixbuf, Unref> load(const AppIconPng& image, std::string& error) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* failure = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), image.data, image.length, &failure) ||
      !gdk_pixbuf_loader_close(loader.get(), &failure)) {
    error = failure != nullptr ? failure->message : "unknown";
    if (failure != nullptr) g_error_free(failure);
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return std::unique_ptr<GdkPixbuf, Unref>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                             : nullptr);
}

struct Rgba {
  int r, g, b, a;
};

// The pixel at a point of the 256-unit design grid.
Rgba at(GdkPixbuf* pixbuf, int size, double x, double y) {
  const int px = static_cast<int>(x * size / 256), py = static_cast<int>(y * size / 256);
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + py * gdk_pixbuf_get_rowstride(pixbuf) +
                    px * gdk_pixbuf_get_n_channels(pixbuf);
  return Rgba{p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, EveryImageLoadsAtItsSizeWithTheShapeInPlace) {
  std::set<int> sizes;
  for (const AppIconPng& image : kAppIconPngs) {
    SCOPED_TRACE(image.size);
    sizes.insert(image.size);
    std::string error;
    const auto pixbuf = load(image, error);
    ASSERT_NE(pixbuf, nullptr) << error;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), image.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), image.size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));

    EXPECT_EQ(at(pixbuf.get(), image.size, 1, 1).a, 0) << "the rounded corner is clear";
    const Rgba tile = at(pixbuf.get(), image.size, 200, 40);
    EXPECT_EQ(tile.a, 255);
    EXPECT_GT(tile.b, 200) << "the tile is blue to violet";
    EXPECT_LT(tile.g, 140) << "the tile is blue to violet";
    // The underscore: white, though at 16 pixels no pixel lies wholly on it.
    const Rgba underscore = at(pixbuf.get(), image.size, 164, 179);
    EXPECT_EQ(underscore.a, 255);
    EXPECT_GT(underscore.r, tile.r + 100);
    EXPECT_GT(underscore.g, tile.g + 100);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace orvanta
