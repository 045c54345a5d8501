/* An i386 preload library for wine's HID bus under a umockdev testbed. The fake /dev/hidrawN
   nodes are pseudo-terminals, and wine's i386 libraries call glibc's __ioctl_time64, which the
   i386 umockdev preload does not emulate: this library answers the hidraw ioctls (report
   descriptor, raw info, name, physical path, serial) on pseudo-terminals itself, for one HID
   interface with 64-byte input and output reports on a vendor page and no report IDs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/hidraw.h>
#include <linux/ioctl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const unsigned char kDescriptor[] = {
    0x06, 0x00, 0xFF,                                                 /* usage page 0xFF00 */
    0x09, 0x01, 0xA1, 0x01,                                           /* application */
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, /* 64 bytes */
    0x81, 0x02,                                                       /* input */
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, /* 64 bytes */
    0x91, 0x02,                                                       /* output */
    0xC0};

static int IsPseudoTerminal(int fd) {
    char link[64];
    char target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = 0;
    return strncmp(target, "/dev/pts/", 9) == 0;
}

static int CopyText(void* to, unsigned long request, const char* text) {
    const size_t room = _IOC_SIZE(request);
    if (room == 0)
        return 0;
    strncpy(to, text, room);
    ((char*)to)[room - 1] = 0;
    return (int)strlen(to) + 1;
}

/* The answer to a hidraw ioctl on a pseudo-terminal, or -2 for any other call. */
static int HidrawIoctl(int fd, unsigned long request, void* argument) {
    if (_IOC_TYPE(request) != 'H' || !IsPseudoTerminal(fd))
        return -2;
    switch (_IOC_NR(request)) {
        case 0x01: /* HIDIOCGRDESCSIZE */
            *(int*)argument = (int)sizeof kDescriptor;
            return 0;
        case 0x02: { /* HIDIOCGRDESC */
            struct hidraw_report_descriptor* descriptor = argument;
            if (descriptor->size > sizeof kDescriptor)
                descriptor->size = sizeof kDescriptor;
            memcpy(descriptor->value, kDescriptor, descriptor->size);
            return 0;
        }
        case 0x03: { /* HIDIOCGRAWINFO */
            struct hidraw_devinfo* info = argument;
            info->bustype = 3; /* USB */
            info->vendor = 0x0416;
            info->product = (short)0xB501;
            return 0;
        }
        case 0x04: /* HIDIOCGRAWNAME */
            return CopyText(argument, request, "Emulated updater device");
        case 0x05: /* HIDIOCGRAWPHYS */
            return CopyText(argument, request, "usb-0000:00:14.0-1/input0");
        case 0x08: /* HIDIOCGRAWUNIQ */
            return CopyText(argument, request, "");
        default:
            errno = EINVAL;
            return -1;
    }
}

typedef int (*IoctlFunction)(int, unsigned long, void*);

/* Answers the hidraw requests, and hands every other one to the next definition of `name`. */
static int Answer(IoctlFunction* next, const char* name, int fd, unsigned long request,
                  void* argument) {
    const int answer = HidrawIoctl(fd, request, argument);
    if (answer != -2)
        return answer;
    if (!*next)
        *next = (IoctlFunction)dlsym(RTLD_NEXT, name);
    return (*next)(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    static IoctlFunction next;
    return Answer(&next, "ioctl", fd, request, argument);
}

int __ioctl_time64(int fd, unsigned long request, ...) {
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    static IoctlFunction next;
    return Answer(&next, "__ioctl_time64", fd, request, argument);
}
