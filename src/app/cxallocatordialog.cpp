/*
 * Initialises a dialog once, then runs its modal loop.
 */
#include "app/cxallocatordialog.h"

CXAllocatorDialog::CXAllocatorDialog(QWidget* parent) : QDialog(parent), CXAllocator() {}

CXAllocatorDialog::~CXAllocatorDialog() = default;

bool CXAllocatorDialog::OnInitDialog() { return true; }

bool CXAllocatorDialog::Create() {
    if (created_) return true;
    // Set first, so an OnInitDialog that calls Create again does not recurse.
    created_ = true;
    OnInitDialog();
    return true;
}

int CXAllocatorDialog::DoModal() {
    Create();
    return exec();
}

void CXAllocatorDialog::EndDialog(int result) { done(result); }
