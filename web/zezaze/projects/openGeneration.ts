// The open generation: every open, close and create increases it, and an open
// in progress (or its background work) that finds it changed gives up.
let generation = 0;

export const currentOpenGeneration = () => generation;
export const nextOpenGeneration = () => ++generation;
