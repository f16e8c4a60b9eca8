// Loading the model store into the context's sorted sparse arrays: the
// Jacobian, residual Jacobian, Hessian and objective-gradient patterns, the
// constants, and the check of constant constraints.
//
// Three ways to load a pattern:
//  - the first load of a new model, where the term lists hold every entry
//    as the model-building calls appended it;
//  - a full reload of a model loaded before but never solved (after
//    UM_update, or a solve refused after its load), which may have gained
//    structure since: the entries the last load took out of the lists are
//    put back, derived entries are regenerated, and the first-load steps
//    run again;
//  - the rebuild of a solved model whose linear coefficients changed (or of a
//    child with a copied store), which only merges the pending linear changes.
#pragma once

#include "core/context.h"

struct UMMOD;

// 1 for a child whose model store and arrays were copied from its parent
// (a node of the mixed-integer search or the integer-strategy model).
int umIsCopiedModelChild(const UM_context* ctx);

// Applies the pending constant changes (deletions first, then additions).
void umLoadConstants(UM_context* ctx, UMMOD* mod);
// The Jacobian pattern; updateCallbackPositions 1 gives every callback block
// the nonzero of each of its entries. reserved carries nothing.
void umLoadJacobian(UM_context* ctx, UMMOD* mod, void* reserved, int updateCallbackPositions);
// The residual-Jacobian pattern of a least-squares model.
void umLoadResJacobian(UM_context* ctx, UMMOD* mod);
// The Hessian pattern and the ordering of the quadratic terms (never for a
// solved model: its structure cannot change).
void umLoadHessian(UM_context* ctx, UMMOD* mod);
// The dense objective gradient with the linear coefficients and the kinds of
// its entries.
void umLoadObjGrad(UM_context* ctx, UMMOD* mod);
// 0, or -204 when a constraint without structure violates a bound by its
// constant (stored without latching). Passing constant constraints become
// linear and are reported with one warning.
int umCheckConstantCons(UM_context* ctx);
// Marks the pending changes as loaded.
void umInitForResolve(UM_context* ctx, UMMOD* mod);
// Records what this load took out of the term lists, for a later full reload.
void umRecordLoad(UM_context* ctx, UMMOD* mod);
