// Sends one input event to the X server (a click at a point, or a key), or appends a
// line to a file (a game's log), and reports how many milliseconds pass until a region
// of the screen differs from what it showed just before. Reads the region every 2 ms
// through shared memory (MIT-SHM): a plain XGetImage of the overlay's 900 KB takes
// 5-8 ms on the virtual screen, which would add that much to every figure and keep
// the X server busy beside the program measured; a whole-screen capture with an
// image tool takes half a second on a loaded machine. Without the extension (a
// remote display) it falls back to XGetImage.
//
//   screen_change WxH+X+Y click X Y [timeout_ms]
//   screen_change WxH+X+Y key KEYSYM_NAME [timeout_ms]
//   screen_change WxH+X+Y append FILE LINE [timeout_ms]     (LINE gets its line feed)
//
// Prints the milliseconds, or "timeout" (exit status 1). Built by calibration.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static XImage* grab(Display* display, int x, int y, unsigned w, unsigned h) {
  return XGetImage(display, DefaultRootWindow(display), x, y, w, h, AllPlanes, ZPixmap);
}

// An image in a shared memory segment the X server writes into; NULL where the
// display cannot share memory with this process.
static XShmSegmentInfo segment;
static XImage* shared_image(Display* display, unsigned w, unsigned h) {
  if (!XShmQueryExtension(display)) return NULL;
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                  ZPixmap, NULL, &segment, w, h);
  if (!image) return NULL;
  segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    XDestroyImage(image);
    return NULL;
  }
  segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
  segment.readOnly = False;
  const int attached = segment.shmaddr != (char*)-1 && XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, NULL);  // gone once both sides detach
  if (!attached) {
    image->data = NULL;
    XDestroyImage(image);
    return NULL;
  }
  return image;
}

static int same(const XImage* a, const XImage* b) {
  for (int row = 0; row < a->height; ++row) {
    const char* pa = a->data + (size_t)row * a->bytes_per_line;
    const char* pb = b->data + (size_t)row * b->bytes_per_line;
    if (memcmp(pa, pb, (size_t)a->width * (a->bits_per_pixel / 8)) != 0) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  unsigned w = 0, h = 0;
  int x = 0, y = 0;
  if (argc < 4 || sscanf(argv[1], "%ux%u+%d+%d", &w, &h, &x, &y) != 4) {
    fprintf(stderr, "usage: %s WxH+X+Y click X Y [timeout_ms] | key NAME [timeout_ms] | append FILE LINE [timeout_ms]\n",
            argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  const int click = strcmp(argv[2], "click") == 0;
  const int append = strcmp(argv[2], "append") == 0;
  if ((click || append) && argc < 5) return 2;
  const char* timeout_arg = click || append ? (argc > 5 ? argv[5] : NULL) : (argc > 4 ? argv[4] : NULL);
  const double timeout = timeout_arg ? atof(timeout_arg) : 15000;

  XImage* before = grab(display, x, y, w, h);
  if (!before) return 2;
  const double written = now_ms();  // the line's time runs from its write
  if (append) {
    // One write, as the game writes a line.
    const int fd = open(argv[3], O_WRONLY | O_APPEND | O_CLOEXEC);
    const size_t length = strlen(argv[4]);
    char* line = malloc(length + 1);
    if (fd < 0 || !line) return 2;
    memcpy(line, argv[4], length);
    line[length] = '\n';
    if (write(fd, line, length + 1) != (ssize_t)(length + 1)) return 2;
    close(fd);
    free(line);
  } else if (click) {
    XTestFakeMotionEvent(display, -1, atoi(argv[3]), atoi(argv[4]), 0);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
  } else {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[3]));
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
  }
  XSync(display, False);
  const double start = append ? written : now_ms();
  const struct timespec pause = {0, 2 * 1000 * 1000};
  XImage* shared = shared_image(display, w, h);
  while (now_ms() - start < timeout) {
    XImage* current = shared && XShmGetImage(display, DefaultRootWindow(display), shared, x, y, AllPlanes)
                          ? shared
                          : grab(display, x, y, w, h);
    const int unchanged = current && same(before, current);
    if (current && current != shared) XDestroyImage(current);
    if (!unchanged) {
      printf("%.0f\n", now_ms() - start);
      return 0;
    }
    nanosleep(&pause, NULL);
  }
  printf("timeout\n");
  return 1;
}
