#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers whose inputs no test fixture holds:
window_bus_frame, sim_frame, evdev_events and profile_store. Run from anywhere; the files are
written under tests/fuzz/corpus/ next to this script and are committed."""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- window_bus_frame: 32-byte frames (magic, kind, sequence, message, wParam, lParam) ---------
BUS_MAGIC = 0x01425A44


def bus_frame(kind, sequence, message, wparam, lparam):
    return struct.pack("<IIIIQq", BUS_MAGIC, kind, sequence, message, wparam, lparam)


write("window_bus_frame", "post", bus_frame(1, 0, 0x0400 + 7, 1, -1))
write("window_bus_frame", "send", bus_frame(2, 41, 0x004A, 0xFFFFFFFFFFFFFFFF, 1 << 40))
write("window_bus_frame", "reply", bus_frame(3, 41, 0, 0, 1))
write("window_bus_frame", "show", bus_frame(4, 0, 0, 5, 0))
write("window_bus_frame", "unknown_kind", bus_frame(6, 0, 0, 0, 0))

# --- sim_frame: header (magic "DZSM", version, verb, status, payload length) and payload --------
SIM_MAGIC = 0x4D535A44


def sim_frame(verb, status, payload):
    return struct.pack("<IHHII", SIM_MAGIC, 1, verb, status, len(payload)) + payload


def text(value):
    data = value.encode()
    return struct.pack("<H", len(data)) + data


def tray_state(visible, icon, hint, items):
    payload = struct.pack("<B", visible) + text(icon) + text(hint) + struct.pack("<H", len(items))
    for item_id, flags, caption in items:
        payload += struct.pack("<IB", item_id, flags) + text(caption)
    return payload


write("sim_frame", "log_request", sim_frame(0x0001, 0, struct.pack("<I", 0)))
write("sim_frame", "mouse_set_feature", sim_frame(0x0103, 0, struct.pack("<I", 1) + bytes([6, 1, 2, 3])))
write("sim_frame", "hook_verdict", sim_frame(0x0303, 0, struct.pack("<IB", 7, 1)))
write("sim_frame", "error_reply", sim_frame(0x0402, 1167, b""))
write("sim_frame", "tray_state",
      sim_frame(0x0501, 0, tray_state(1, "builtin", "Mouse", [(1, 3, "Config"), (2, 1, "About"), (9, 3, "Exit")])))
# One item more than an encoding carries: refused, or it would not cross back the same.
write("sim_frame", "tray_state_too_many_items",
      sim_frame(0x0501, 0, tray_state(1, "builtin", "", [(i, 3, "") for i in range(256)])))

# --- evdev_events: struct input_event on 64-bit Linux (sec, usec, type, code, value) ------------
EV_SYN, EV_KEY, EV_REL, EV_MSC = 0, 1, 2, 4


def event(ms, kind, code, value):
    return struct.pack("<qqHHi", ms // 1000, (ms % 1000) * 1000, kind, code, value)


def syn(ms):
    return event(ms, EV_SYN, 0, 0)


write("evdev_events", "key_press_release",
      event(1000, EV_MSC, 4, 0x70004) + event(1000, EV_KEY, 30, 1) + syn(1000)
      + event(1100, EV_KEY, 30, 2) + syn(1100) + event(1200, EV_KEY, 30, 0) + syn(1200))
write("evdev_events", "mouse_move_buttons",
      event(5, EV_REL, 0, 12) + event(5, EV_REL, 1, -3) + event(5, EV_KEY, 0x110, 1) + syn(5)
      + event(9, EV_KEY, 0x113, 1) + event(9, EV_KEY, 0x110, 0) + syn(9))
write("evdev_events", "wheels",
      event(20, EV_REL, 8, 1) + event(20, EV_REL, 11, 120) + syn(20)
      + event(30, EV_REL, 6, -1) + syn(30) + event(40, EV_REL, 11, 60) + event(41, EV_REL, 11, -60) + syn(41))
write("evdev_events", "dropped_frame",
      event(50, EV_REL, 0, 5) + event(50, EV_KEY, 30, 1) + event(51, EV_SYN, 3, 0) + event(52, EV_KEY, 30, 0)
      + syn(52))

# --- profile_store: eight u32 lengths (0xFFFFFFFF: nothing stored), then the records in order:
#     ProfileSettingGroup.pfd, allsettings.pfd, game profiles 1..5, config.ini ----------------------
ABSENT = 0xFFFFFFFF


def store(records):
    header = b"".join(struct.pack("<I", ABSENT if r is None else len(r)) for r in records)
    return header + b"".join(r for r in records if r is not None)


write("profile_store", "first_start", store([None] * 8))
write("profile_store", "all_empty", store([b""] * 8))
write("profile_store", "short_group_and_settings",
      store([struct.pack("<iii", 1, 4, 3), struct.pack("<H", 7), None, None, b"\x05\x01", None, None, None]))
write("profile_store", "config_and_short_games",
      store([None, None, b"\x01" * 64, b"\xff" * 300, None, b"", b"\x00" * 17,
             b"[options]\nProfileRegFolder=Elsewhere\nprofilePrefix=VeryLongPrefixForNames\n"]))


def utf16_field(value, units):
    data = value.encode("utf-16-le")
    return data + bytes(units * 2 - len(data))


def group_with_file_kept_first_game(folder, name):
    """The group record up to the end of game 1's entry: kept in the file folder/name."""
    header = struct.pack("<iii", 0, 0, 1)
    setting = (struct.pack("<H", 0) + utf16_field(folder, 1024) + utf16_field("", 1024) + utf16_field(name, 21)
               + utf16_field("", 1024) + bytes([1, 0]))
    return header + setting


write("profile_store", "file_kept_game_stored",
      store([group_with_file_kept_first_game("/home/u/Documents/Store", "g1.pfd"), None, b"\x05" * 100,
             None, None, None, None, None]))
write("profile_store", "file_kept_game_in_missing_folder",
      store([group_with_file_kept_first_game("/home/u/Documents/New", "g1.pfd"), struct.pack("<H", 0),
             None, None, None, None, None, None]))
