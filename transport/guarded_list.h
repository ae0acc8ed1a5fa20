// A process-wide list of records that the threads of different probes look
// at and change at once: every look and change runs under the list's lock,
// through the view that Locked hands its work. The records are linked
// through their own `next` member, so a change allocates nothing; the lock
// is held only while the work runs, never while a bridge or the host is
// called.
#pragma once

#include <cstddef>
#include <mutex>

namespace lp3 {

// Whether the list deletes the records still on it when the process ends.
enum class Listed { kOwned, kBorrowed };

template <typename Node, Listed kListed = Listed::kOwned>
class GuardedList {
public:
    // The list while its lock is held.
    class View {
    public:
        // The first record match accepts, null when none does.
        template <typename Match>
        [[nodiscard]] Node* Find(Match&& match) const {
            for (Node* node = *first_; node != nullptr; node = node->next) {
                if (match(*node)) {
                    return node;
                }
            }
            return nullptr;
        }
        [[nodiscard]] size_t Count() const {
            size_t count = 0;
            for (const Node* node = *first_; node != nullptr; node = node->next) {
                ++count;
            }
            return count;
        }
        void PushFront(Node* node) {
            node->next = *first_;
            *first_ = node;
        }
        void PushBack(Node* node) {
            Node** at = first_;
            while (*at != nullptr) {
                at = &(*at)->next;
            }
            node->next = nullptr;
            *at = node;
        }
        // Takes every record match accepts off the list and hands it to
        // done, which may delete it.
        template <typename Match, typename Done>
        void Unlink(Match&& match, Done&& done) {
            for (Node** at = first_; *at != nullptr;) {
                Node* node = *at;
                if (match(*node)) {
                    *at = node->next;
                    done(node);
                } else {
                    at = &node->next;
                }
            }
        }

    private:
        friend class GuardedList;
        explicit View(Node** first) : first_(first) {}
        Node** first_;
    };

    GuardedList() = default;
    GuardedList(const GuardedList&) = delete;
    GuardedList& operator=(const GuardedList&) = delete;
    ~GuardedList() {
        if constexpr (kListed == Listed::kOwned) {
            while (first_ != nullptr) {
                Node* node = first_;
                first_ = node->next;
                delete node;
            }
        }
    }

    // Runs work(view) under the lock and answers what it answers.
    template <typename Work>
    decltype(auto) Locked(Work&& work) {
        const std::lock_guard<std::mutex> guard(lock_);
        View view(&first_);
        return work(view);
    }

private:
    std::mutex lock_;
    Node* first_ = nullptr;
};

}  // namespace lp3
