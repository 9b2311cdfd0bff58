#pragma once
// What several of the back end's files share and nothing outside them uses.

namespace backend_internal {

// Takes v into field; true when that changed it (the caller tells the screens).
template <class T>
bool take_changed(T &field, const T &v)
{
    if (!(v != field))
        return false;
    field = v;
    return true;
}

}  // namespace backend_internal
