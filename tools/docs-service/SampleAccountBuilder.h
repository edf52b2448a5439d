#pragma once

#include <QString>

class DocsAccount;
class DocsContext;

// Fills an account with a generated, repeatable set of items: every kind,
// three levels of folders, shared, starred, hidden, viewed and trashed items,
// each with real exportable content.
class SampleAccountBuilder {
public:
    // What a fill made, counted as a client shows the account: folders and
    // documents outside the trash (hidden ones among them), and the documents
    // put in the trash.
    struct Summary {
        int folders = 0;
        int documents = 0;
        int trashedDocuments = 0;
    };
    static Summary fill(DocsContext &context, DocsAccount &account, int count, unsigned seed);
    // "10 folders and 184 documents, with 6 more documents in the trash".
    static QString describe(const Summary &made);
};
