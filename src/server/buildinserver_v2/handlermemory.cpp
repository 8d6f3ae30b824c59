/*
 * Hands out one fixed block inside the object first and the heap otherwise, telling them apart by
 * address on release.
 */
#include "handlermemory.h"

#include <new>

void *HandlerMemory::allocate(std::size_t size)
{
    if (!m_taken && size <= kRoom) {
        m_taken = true;
        return &m_room;
    }
    return ::operator new(size);
}

void HandlerMemory::deallocate(void *pointer)
{
    if (pointer == &m_room)
        m_taken = false;
    else
        ::operator delete(pointer);
}
