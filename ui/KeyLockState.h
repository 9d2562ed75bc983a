// The lock keys' state for the status bar indicators, where the platform
// tells it (X11 with the keyboard extension); unknown elsewhere.
#pragma once

struct KeyLockState {
    bool known = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool kana = false;
};

KeyLockState QueryKeyLockState();
