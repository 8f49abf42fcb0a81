#pragma once

#include <QString>

struct Expense;
struct Purchase;
struct PurchaseReturn;
struct Sale;
struct SaleReturn;

// Checks that writes run before anything is written. Each refusal is a RecordRefused
// carrying its own sentence, so the screen can tell the person what to correct.
namespace RecordChecks {

// Refuses a figure that is not a number or lies beyond the bound either way. `what`
// names it in the sentence ("the bill's total", "the price of Rice"); `fix` says where
// to look.
void figure(double value, const QString& what, const QString& fix);
// A GST rate: a number between 0 and 100 per cent. `of` names its owner (" of Rice",
// or empty).
void gstRate(double rate, const QString& of, const QString& fix);

// Refuses a text of more than maxChars characters (InputLimits::maxNameChars for names
// and short texts, maxNoteChars for notes). `what` names it ("the name of line 2").
void text(const QString& value, int maxChars, const QString& what, const QString& fix);

// The amount of a ledger entry (the khata now, supplier ledgers alike): a number above
// zero and within the figure bound.
void ledgerAmount(double amount);
// Money paid in later (on a bill, to a supplier): a ledger amount above 0.004.
void payment(double amount);

// A bill about to be saved: at least one line; a valid date; every figure of the bill
// and of its lines a number within the figure bound; the paid amount not below zero;
// each line's GST rate between 0 and 100 per cent; its names and note within the text
// bounds.
void bill(const Sale& draft);

// A return about to be saved: each line's quantity and price a number within the figure
// bound; a return without a bill (priced as typed) takes no price below zero and GST
// rates between 0 and 100 per cent. What is picked and what may come back is the
// repository's business.
void saleReturn(const SaleReturn& draft);

// A purchase about to be saved: its total and paid amount, and each line's quantity and
// cost, numbers within the figure bound; the paid amount not below zero; each line's GST
// rate between 0 and 100 per cent.
void purchase(const Purchase& draft);

// A purchase return about to be saved: each line's quantity and cost a number within the
// figure bound; a return without a purchase (priced as typed) takes no cost below zero.
void purchaseReturn(const PurchaseReturn& draft);

// An expense about to be saved: an amount above zero within the figure bound, a
// category with text, a valid day.
void expense(const Expense& draft);

}  // namespace RecordChecks
