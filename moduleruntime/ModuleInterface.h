#pragma once
// The exported module interface: the fourteen extern "C" names every module exports
// (ModuleInterface.map keeps them its only dynamic symbols). They pass framework C++ objects
// by pointer, so the host and every module must come from one build with one toolchain and
// the same shared framework libraries; a module built elsewhere is not supported. Each export
// forwards to the module object (UOrvExtension.h); without one it does nothing (or answers
// 0, false or empty), except Attach, which raises.
//
// The host binds each name with dlsym when it needs it; a missing name is a feature the
// module does not offer, only Attach is required.

#include "moduleruntime/UOrvExtension.h"

#define QX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

QX_MODULE_EXPORT void Attach(TEntityBroker* EntityBroker, TDEFormBroker* FormBroker, TDEReportBroker* ReportBroker,
                             IEstatus* StatusForm, IPrefStore* PrefStore);
QX_MODULE_EXPORT void Detach();
QX_MODULE_EXPORT void appClose();
QX_MODULE_EXPORT void SetMenuAction(int Index, qx::TAction* Action);
QX_MODULE_EXPORT void MenuPath(const QString* Path, QString* Result);
QX_MODULE_EXPORT void SetLoggingProc(const TLoggingProc* Proc);
QX_MODULE_EXPORT void SetModuleExistsFunc(const TModuleExistsFunction* Func);
QX_MODULE_EXPORT void ModuleName(QString* Name);
QX_MODULE_EXPORT int MenuCount();
QX_MODULE_EXPORT bool usaPeTE(TEntityBroker* Broker);
QX_MODULE_EXPORT bool HasConfigForm();
QX_MODULE_EXPORT void SetConfigForm(QWidget* Parent);
QX_MODULE_EXPORT void UnSetConfigForm(QWidget* Parent);
QX_MODULE_EXPORT void ejecutar();

// The types the host binds them with.
namespace qx::module {
using AttachFn = void (*)(TEntityBroker*, TDEFormBroker*, TDEReportBroker*, IEstatus*, IPrefStore*);
using VoidFn = void (*)();
using SetMenuActionFn = void (*)(int, qx::TAction*);
using MenuPathFn = void (*)(const QString*, QString*);
using SetLoggingProcFn = void (*)(const TLoggingProc*);
using SetModuleExistsFuncFn = void (*)(const TModuleExistsFunction*);
using ModuleNameFn = void (*)(QString*);
using MenuCountFn = int (*)();
using usaPeTEFn = bool (*)(TEntityBroker*);
using BoolFn = bool (*)();
using ConfigFormFn = void (*)(QWidget*);
}  // namespace qx::module
