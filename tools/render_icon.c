/* Renders the product mark (an SVG) to a square PNG of the given size, for the
 * page icons in src/pages/assets. Run by hand when the mark changes:
 *
 *   cc tools/render_icon.c $(pkg-config --cflags --libs gdk-pixbuf-2.0) -o /tmp/render_icon
 *   /tmp/render_icon src/pages/assets/quor-mark.svg 32 src/pages/assets/favicon.png
 *   /tmp/render_icon src/pages/assets/quor-mark.svg 654 src/pages/assets/quor-icon.png
 *
 * It needs the SVG loader of gdk-pixbuf (package librsvg2-common).
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <mark.svg> <pixels> <out.png>\n", argv[0]);
    return 2;
  }
  int size = atoi(argv[2]);
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
  if (!pixbuf || !gdk_pixbuf_save(pixbuf, argv[3], "png", &error, NULL)) {
    fprintf(stderr, "render_icon: %s\n", error ? error->message : "failed");
    return 1;
  }
  g_object_unref(pixbuf);
  return 0;
}
