/*
 * Defines the single application object behind the global pointer; Dispatch runs its handler
 * directly, before returning.
 */
#include "Application.h"

static TApplication theApplication;
TApplication* Application = &theApplication;

void TApplication::Initialize(int& /*argc*/, char** /*argv*/) {}
void TApplication::ProcessMessages() {}
int TApplication::Run() { return 0; }
void TApplication::Dispatch(const std::function<void()>& handler) { handler(); }
