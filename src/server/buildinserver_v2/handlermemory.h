#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// Room for the operation of the one write a WebSocket connection has in flight. An event sent to
// every client starts a write on each connection at once; built on the heap, hundreds of them grow
// the server thread's heap and give it back on every event. A request that does not fit, or comes
// while the room is taken, goes to the heap as before. One thread at a time: the server thread, or
// whoever a lock hands the room to.
class HandlerMemory
{
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory &) = delete;
    HandlerMemory &operator=(const HandlerMemory &) = delete;

    void *allocate(std::size_t size);
    void deallocate(void *pointer);

    template<typename T> class Allocator
    {
    public:
        using value_type = T;

        explicit Allocator(HandlerMemory &memory) noexcept
            : m_memory(&memory)
        {
        }
        template<typename U>
        Allocator(const Allocator<U> &other) noexcept
            : m_memory(other.m_memory)
        {
        }

        T *allocate(std::size_t count) { return static_cast<T *>(m_memory->allocate(sizeof(T) * count)); }
        void deallocate(T *pointer, std::size_t) { m_memory->deallocate(pointer); }

        template<typename U> bool operator==(const Allocator<U> &other) const noexcept
        {
            return m_memory == other.m_memory;
        }
        template<typename U> bool operator!=(const Allocator<U> &other) const noexcept
        {
            return m_memory != other.m_memory;
        }

    private:
        template<typename> friend class Allocator;
        HandlerMemory *m_memory;
    };

    // A completion handler whose operations take their memory from here; it must not outlive this.
    template<typename Handler> class Bound
    {
    public:
        using allocator_type = Allocator<void>;

        Bound(HandlerMemory &memory, Handler handler)
            : m_memory(&memory)
            , m_handler(std::move(handler))
        {
        }
        allocator_type get_allocator() const noexcept { return allocator_type(*m_memory); }

        template<typename... Args> void operator()(Args &&...args) { m_handler(std::forward<Args>(args)...); }

    private:
        HandlerMemory *m_memory;
        Handler m_handler;
    };

    template<typename Handler> Bound<std::decay_t<Handler>> bind(Handler &&handler)
    {
        return Bound<std::decay_t<Handler>>(*this, std::forward<Handler>(handler));
    }

private:
    // A WebSocket write of one buffer, with the handlers that carry it, takes about 1.5 KiB.
    static constexpr std::size_t kRoom = 2048;
    std::aligned_storage_t<kRoom, alignof(std::max_align_t)> m_room;
    bool m_taken = false;
};
