// config_shot OUT.png [WINDOW-ID]: saves a picture of the X screen, or of one
// window, as PNG. The dialog tests use it to leave a screenshot for review.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: config_shot OUT.png [WINDOW-ID]\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "config_shot: cannot open a display\n");
    return 1;
  }
  GdkWindow* window = gdk_get_default_root_window();
  if (argc > 2) {
    const Window xid = std::strtoul(argv[2], nullptr, 0);
    window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid);
    if (!window) {
      std::fprintf(stderr, "config_shot: no window %s\n", argv[2]);
      return 1;
    }
  }
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
  GError* error = nullptr;
  if (!picture || !gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "config_shot: cannot save %s: %s\n", argv[1], error ? error->message : "no picture");
    return 1;
  }
  g_object_unref(picture);
  return 0;
}
