// The resolved experience as the root computed it in this render: the page
// reads it here, so even its first paint shows the right presentation (the
// store's copy follows in the same commit, for the flows and the forms).
import { createContext, useContext } from 'react';
import { UNSETTLED_EXPERIENCE, type ResolvedExperience } from '../state';

const ExperienceContext = createContext<ResolvedExperience>(UNSETTLED_EXPERIENCE);

export const ExperienceProvider = ExperienceContext.Provider;

export function useExperience(): ResolvedExperience {
  return useContext(ExperienceContext);
}
