#pragma once
// Base objects of the window layer: the root class, ownership, event types.
#include <functional>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// Event handlers are plain callables; forms bind their member functions once.
using TNotifyEvent = std::function<void(TObject* Sender)>;
// Key is the typed character; a handler may change it, and 0 swallows it.
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// An object owned by another: the owner frees what it owns, newest first, when
// it goes. Controls are owned by their parent, timers and menus by their form.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }

protected:
    // Frees the owned components now; a windowed owner calls it before its own
    // window goes, so that children never outlive the window they live in.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};
