#pragma once

struct Sale;
struct SaleReturn;

// Checks that writes run before anything is written. Each refusal is a ReturnBlocked
// carrying its own sentence, so the screen can tell the person what to correct.
namespace RecordChecks {

// The amount of a ledger entry (the khata now, supplier ledgers alike): a number above
// zero and within the figure bound.
void ledgerAmount(double amount);

// A bill about to be saved: at least one line; every figure of the bill and of its
// lines a number within the figure bound; the paid amount not below zero; each line's
// GST rate between 0 and 100 per cent.
void bill(const Sale& draft);

// A return about to be saved: each line's quantity and price a number within the figure
// bound; a return without a bill (priced as typed) takes no price below zero and GST
// rates between 0 and 100 per cent. What is picked and what may come back is the
// repository's business.
void saleReturn(const SaleReturn& draft);

}  // namespace RecordChecks
