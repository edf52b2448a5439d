#pragma once

class DocsAccount;
class DocsContext;

// Fills an account with a generated, repeatable set of items: every kind,
// three levels of folders, shared, starred, hidden, viewed and trashed items,
// each with real exportable content.
class SampleAccountBuilder {
public:
    static void fill(DocsContext &context, DocsAccount &account, int count, unsigned seed);
};
