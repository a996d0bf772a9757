#pragma once
// One 32-bit word read or written whole across threads, without ordering: a reader may see the
// previous value, never a torn one. Works on plain members, so shared records stay plain.

template <typename T>
inline T relaxedLoad(const T& place) {
    static_assert(sizeof(T) <= sizeof(void*), "only single words cross threads");
    T value;
    __atomic_load(&place, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T>
inline void relaxedStore(T& place, T value) {
    static_assert(sizeof(T) <= sizeof(void*), "only single words cross threads");
    __atomic_store(&place, &value, __ATOMIC_RELAXED);
}
