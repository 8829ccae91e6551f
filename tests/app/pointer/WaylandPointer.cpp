// A pointer for a Wayland compositor without input devices (a headless sway): one virtual
// pointer, kept while this runs, that moves and clicks as told, one command a line on standard
// input:
//
//   move <x> <y>     to a point of the <width>x<height> output given on the command line
//   press | release  the left button
//
// Each command is answered "ok" once the compositor has taken it. The device lives as long as
// the process, so that the client under the pointer keeps the pointer it bound to in between.
#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The wlroots virtual pointer protocol, version 1: its requests in their order.
const wl_message kPointerRequests[] = {
    {"motion", "uff", nullptr},   {"motion_absolute", "uuuuu", nullptr},
    {"button", "uuu", nullptr},   {"axis", "uuf", nullptr},
    {"frame", "", nullptr},       {"axis_source", "u", nullptr},
    {"axis_stop", "uu", nullptr}, {"axis_discrete", "uufi", nullptr},
    {"destroy", "", nullptr},
};
const wl_interface kPointer = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointer};
const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes}};
const wl_interface kManager = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, kManagerRequests, 0, nullptr};

enum Request : uint32_t { MotionAbsolute = 1, Button = 2, Frame = 4 };

wl_proxy* manager = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, kManager.name) == 0) {
        manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
    }
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: talvor-test-wayland-pointer <width> <height>\n", stderr);
        return 2;
    }
    const uint32_t width = std::strtoul(argv[1], nullptr, 10);
    const uint32_t height = std::strtoul(argv[2], nullptr, 10);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("talvor-test-wayland-pointer: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (manager == nullptr) {
        std::fputs("talvor-test-wayland-pointer: the compositor makes no virtual pointers\n",
                   stderr);
        return 1;
    }
    auto* pointer = wl_proxy_marshal_flags(manager, 0, &kPointer, 1, 0, nullptr, nullptr);
    wl_display_roundtrip(display);
    uint32_t time = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        time += 20;
        if (command == "move") {
            uint32_t x = 0;
            uint32_t y = 0;
            words >> x >> y;
            wl_proxy_marshal_flags(pointer, MotionAbsolute, nullptr, 1, 0, time, x, y, width,
                                   height);
        } else if (command == "press" || command == "release") {
            wl_proxy_marshal_flags(pointer, Button, nullptr, 1, 0, time, uint32_t{BTN_LEFT},
                                   uint32_t{command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                               : WL_POINTER_BUTTON_STATE_RELEASED});
        } else {
            std::cout << "unknown " << command << std::endl;
            continue;
        }
        wl_proxy_marshal_flags(pointer, Frame, nullptr, 1, 0);
        if (wl_display_roundtrip(display) < 0) {
            std::fputs("talvor-test-wayland-pointer: the compositor went\n", stderr);
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}
