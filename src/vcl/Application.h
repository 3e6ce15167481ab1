#pragma once
// The application object: the forms, the message loop, message boxes and the
// display of exceptions that event handlers let escape.
#include <windows.h>
// The method below carries the class library's name; Win32 makes it a macro.
#undef MessageBox

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "vcl/System.h"

class TForm;

class TApplication {
public:
    TApplication();
    // Frees the forms, the last created first.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Registers the common controls and makes this thread the GUI thread.
    void Initialize();

    // Constructs a form of class T, stores it in global, then runs its OnCreate
    // (through the exception guard: the form exists even when OnCreate throws).
    // The first form created becomes the main form. The application owns it.
    template <class T>
    void CreateForm(T*& global) {
        T* form = new T();
        Adopt(form);
        global = form;
        RunCreateHandler(form);
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form (unless ShowMainForm was set false: the form then
    // shows itself when it is ready) and handles messages until Terminate.
    void Run();
    bool ShowMainForm = true;
    // Handles every message waiting for this thread, then returns; never waits.
    void ProcessMessages();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

    // Runs handler; an exception that leaves it goes to OnException, or is shown
    // with ShowException, and goes no further. Every event reaches its handler through here: a template,
    // so the window procedure's call allocates nothing.
    template <class Handler>
    void CallGuarded(Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            HandleException(e);
        } catch (...) {
            // Nothing may unwind through the system's message dispatch.
            ShowUnknownException();
        }
    }

    // A message box modal to all of the program's windows, whichever is active;
    // returns the button pressed.
    int MessageBox(const char* text, const char* caption, UINT flags);
    // A message box with the exception's text and the error icon.
    void ShowException(const std::exception& e);
    // Where an escaped exception goes instead of a box: a console program has
    // no one to click one away. GUI thread.
    std::function<void(const std::exception&)> OnException;
    // Full path of the running executable.
    AnsiString ExeName() const;
    // The caption of ShowMessage boxes: the executable's base name.
    AnsiString Title() const;

private:
    void Adopt(TForm* form);
    void HandleException(const std::exception& e);
    void ShowUnknownException();
    void RunCreateHandler(TForm* form);
    // Dispatches one message, as a dialog does for the keys of our forms.
    void Dispatch(MSG& msg);

    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
};

// The one application object. Tests may point it at an application of their own.
extern TApplication* Application;
